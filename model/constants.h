#ifndef KV_CONSTANTS_H
#define KV_CONSTANTS_H

// Named constants shared across the program: register dictionary keys,
// register kinds, expected JSON value types, register addresses, bit numbers,
// register lists and the operator characters of the formula language.

#include <QList>
#include <QString>

// ---------------------------------------------------------------------------
// Register dictionary keys
// ---------------------------------------------------------------------------
inline const QString NAME_KEY = QStringLiteral("name");
inline const QString ADDR_KEY = QStringLiteral("address");
inline const QString SINGLE_STEP = QStringLiteral("singleStep");
inline const QString READABLE_KEY = QStringLiteral("read");
inline const QString WRITEABLE_KEY = QStringLiteral("write");
inline const QString SAVED_KEY = QStringLiteral("saved");
inline const QString SCALE_KEY = QStringLiteral("scale");
inline const QString UNITS_KEY = QStringLiteral("units");
inline const QString MIN_KEY = QStringLiteral("min");
inline const QString MAX_KEY = QStringLiteral("max");
inline const QString OFFSET_KEY = QStringLiteral("offset");
inline const QString TOOLTIP_KEY = QStringLiteral("tooltip");
inline const QString DEFAULT_KEY = QStringLiteral("default");
inline const QString DEC_KEY = QStringLiteral("decimals");
inline const QString SIGNED_KEY = QStringLiteral("isSigned");
inline const QString BIT_DEFINITION_KEY = QStringLiteral("bitDefs");
inline const QString ENUM_DEFINITION_KEY = QStringLiteral("enumDefs");
inline const QString TYPE_KEY = QStringLiteral("type");
inline const QString LEVEL_KEY = QStringLiteral("accessLevel");

// Register kind texts (compared exactly, case-sensitive)
inline const QString ENUM_TYPE = QStringLiteral("enum");
inline const QString BIT_VECTOR_TYPE = QStringLiteral("bit vector");
inline const QString DEPENDENT_TYPE = QStringLiteral("dependent");

// ---------------------------------------------------------------------------
// Expected JSON value types (values of QJsonValue::Type:
// 1 boolean, 2 number, 3 string, 5 object)
// ---------------------------------------------------------------------------
constexpr int NAME_TYPE = 3;
constexpr int ADDR_TYPE = 2;
constexpr int STEP_TYPE = 2;
constexpr int READABLE_TYPE = 1;
constexpr int WRITEABLE_TYPE = 1;
constexpr int SAVED_TYPE = 1;
constexpr int SCALE_TYPE1 = 3;
constexpr int SCALE_TYPE2 = 2;
constexpr int UNITS_TYPE = 3;
constexpr int MIN_TYPE1 = 3;
constexpr int MIN_TYPE2 = 2;
constexpr int MAX_TYPE1 = 3;
constexpr int MAX_TYPE2 = 2;
constexpr int OFFSET_TYPE = 3;
constexpr int TOOLTIP_TYPE = 3;
constexpr int DEFAULT_TYPE = 2;
constexpr int DEC_TYPE = 2;
constexpr int SIGNED_TYPE = 1;
constexpr int BIT_DEFINITION_TYPE = 5;
constexpr int ENUM_DEFINITION_TYPE = 5;
constexpr int TYPE_TYPE = 3;
constexpr int ACCESS_LEVEL_TYPE = 2;

// ---------------------------------------------------------------------------
// Register addresses
// ---------------------------------------------------------------------------

// Faults and commands
constexpr int FAULTS_ADDR = 258;
constexpr int FAULTS_2_ADDR = 299;
constexpr int FAULT_CLEAR_ADDR = 508;
constexpr int WARNINGS_ADDR = 277;

// Ratings, gains and regulator
constexpr int CONTROLLER_OUTPUT_CURRENT_RATING = 0;
constexpr int CURRENT_REGULATOR_Kp_ADDR = 7;
constexpr int CURRENT_REGULATOR_Ki_ADDR = 8;
constexpr int PHASE_A_CURRENT_GAIN = 14;
constexpr int VOLTAGE_GAIN = 15;
constexpr int PHASE_C_CURRENT_GAIN = 16;
constexpr int BMS_GAIN_ADDR = 19;
constexpr int CURRENT_REGULATOR_BW_ADDR = 51;

// Display protocol, command sources and saved revision
constexpr int ALTERNATE_DISPLAY_PROTOCOL_ADDR = 66;
constexpr int ALTERNATE_DISPLAY_PROTOCOL_2_ADDR = 76;
constexpr int CONTROL_COMMAND_SRC_ADDR = 208;
constexpr int ASSIST_MODE_SRC_ADDR = 210;
constexpr int PEDAL_SENSOR_TYPE_ADDR = 211;
constexpr int SAVED_SOFTWARE_REV_ADDR = 67;

// Motor
constexpr int MOTOR_VOLTAGE_ADDR = 70;
constexpr int MAX_PHASE_CURRENT = 71;
constexpr int KV_ADDRESS = 72;
constexpr int MAX_POWER_ADDR = 73;
constexpr int LS_ADDRESS = 74;
constexpr int RS_ADDRESS = 75;
constexpr int MOTOR_SENSOR_TYPE_ADDR = 77;
constexpr int POLE_PAIRS_ADDR = 78;
constexpr int HALL_OFFSET = 79;
constexpr int FIRST_HALL_SECTOR_ADDR = 80;   // hall sectors 80 to 87
constexpr int AUTOSTART_SPINUP_TIME_ADDR = 109;

// Pedal assist and features
constexpr int MAX_PAS_POWER_ADDR = 122;
constexpr int MAX_PAS_SPEED_ADDR = 124;
constexpr int FEATURES_2_ADDR = 174;
constexpr int FEATURES_1_ADDR = 212;
constexpr int FEATURES_3_ADDR = 1919;
constexpr int ASSIST_PWR_1_ADDR = 219;
constexpr int ASSIST_PWR_2_ADDR = 245;
constexpr int ASSIST_PWR_3_ADDR = 250;
constexpr int ASSIST_SPD_1_ADDR = 241;
constexpr int ASSIST_SPD_2_ADDR = 246;
constexpr int ASSIST_SPD_3_ADDR = 251;
constexpr int PEDALEC_POWER_GAIN_ADDR = 179;
constexpr int MIN_PAS_POWER_ADDR = 175;
constexpr int PAS_MAP_END_ADDR = 176;

// Signal sources
constexpr int WHEEL_SPEED_SRC_ADDR = 193;
constexpr int MOTOR_TMP_SRC_ADDR = 137;
constexpr int TORQUE_SENSOR_SRC_ADDR = 242;
constexpr int THROTTLE_SENSOR_SRC_ADDR = 247;
constexpr int CUTOFF_BRAKE_SRC_ADDR = 248;
constexpr int REGEN_BRAKE_SRC_ADDR = 249;
constexpr int MAX_SPEED_ADDR = 229;

// Live values
constexpr int MOTOR_RPM_ADDR = 263;
constexpr int BATT_VOLTAGE_ADDR = 265;
constexpr int BATT_CURRENT_ADDR = 266;
constexpr int ANALOG_1_ADDR = 270;
constexpr int ANALOG_2_ADDR = 271;
constexpr int ANALOG_3_ADDR = 272;
constexpr int MOTOR_TEMPERATURE_ADDR = 261;
constexpr int MOTOR_TMP_SENSOR_VOLTAGE_ADDR = 398;
constexpr int PHASE_A_CURRENT_ADDR = 282;

// Autotune
constexpr int MOTOR_DISCOVER_ADDR = 481;
constexpr int AUTOTUNE_RS_ADDR = 425;
constexpr int AUTOTUNE_LS_ADDR = 426;
constexpr int FIRST_AUTOTUNE_HALL_SECTOR_ADDR = 440;   // results 440 to 447
constexpr int AUTOTUNE_HALL_OFFSET_ADDR = 460;
constexpr int AUTOTUNE_KV_ADDR = 462;

// Flash commit, motor features and digital inputs
constexpr int SAVE_PARAMS_ADDR = 511;
constexpr int FEATURES_ADDR = 127;
constexpr int DIGITAL_INPUTS_ADDR = 276;

// Revision, identity, torque command, discovery speed and level-1 features
constexpr int SAVED_SOFTWARE_REVISION_ADDR = 67;
constexpr int SOFTWARE_REVISION_LEVEL_ADDR = 256;
constexpr int APP_CRC32_HIGH_WORD_ADDR = 453;
constexpr int APP_CRC32_LOW_WORD_ADDR = 454;
constexpr int SILICON_REV_ADDR = 455;
constexpr int TORQUE_COMMAND = 477;
constexpr int HARDWARE_VERS_ADDR = 237;
constexpr int SERIAL_NUM_ADDR = 238;
constexpr int MOTOR_DISCOVERY_SPEED_ADDR = 1683;
constexpr int L1_FEATURES_ADDR = 1880;
constexpr int HARDWARE_VERS_V6_L1_ADDR = 1881;
constexpr int HARDWARE_VERS_V6_L0_ADDR = 2016;
constexpr int HARDWARE_VERS_V6_R_ADDR = 2023;
constexpr int SERIAL_NUM_V6_ADDR = 2017;
constexpr int SERIAL_NUM_V6_R_ADDR = 2024;

// Dashboard block: first and last register of the live values read in one request
constexpr int DASHBOARD_LOWEST_ADDR = 258;
constexpr int DASHBOARD_HIGHEST_ADDR = 339;

// ---------------------------------------------------------------------------
// Bit numbers and counts
// ---------------------------------------------------------------------------
constexpr int IGNORE_LOW_THROTTLE_BIT = 7;   // bit of register 1919
constexpr int NUM_HALL_SECTORS = 8;
constexpr int REVERSE_BIT = 0;               // bit of register 127
constexpr int GREEN_HALL_BIT = 0;            // bits of register 276
constexpr int YELLOW_HALL_BIT = 1;
constexpr int BLUE_HALL_BIT = 2;

// Thermistor curve registers, voltages at 0, 25, 50, 75, 100 and 125 degrees C
constexpr int TEMPERATURE_VOLTAGE_ADDRS[6] = {93, 94, 95, 96, 97, 98};

// ---------------------------------------------------------------------------
// Register lists
// ---------------------------------------------------------------------------

// Registers that describe the motor rather than the controller.
inline const QList<int> MOTOR_PARAM_ADDRS = {
    7,   8,   12,  13,  51,  52,  53,  54,  55,  71,  72,  73,  74,  75,  77,
    78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  106, 107, 108, 109, 110, 122, 127, 154, 155, 156, 231};

// Identity and command registers that no parameter file ever receives.
inline const QList<int> EXPORT_BLACKLIST_ADDRS = {
    67, 237, 238, 508, 509, 510, 511, 1881, 2016, 2017, 2018, 2023, 2024, 2026};

// Command registers: writing one makes the controller do something (a test
// mode, motor discovery, fault clear, the level-3 access gate, firmware load,
// the flash save), and the controller keeps none of them. Each is written
// only by the action that asks for it: it never counts as an unsaved edit, a
// restore never sets it and Save never writes it.
inline const QList<int> COMMAND_ADDRS = {480, 481, 508, 509, 510, 511};

// Registers kept in flash that the controller's own motor discovery changes
// in its working memory: the spinning discovery of newer firmware measures
// the motor's inductance and resistance again. (Its other results land in
// registers of their own, which the controller does not keep.)
inline const QList<int> DISCOVERY_RESULT_ADDRS = {LS_ADDRESS, RS_ADDRESS};

// The runtime block: speed, current and torque commands, the open-loop test
// settings and the commands of displays and other devices on the
// controller's bus. The controller and those devices change them in working
// memory while it runs (the torque command follows the throttle), so what
// they hold there says nothing about what the controller keeps: they are
// compared with working memory only, never with flash.
constexpr int RUNTIME_BLOCK_FIRST_ADDR = 473;
constexpr int RUNTIME_BLOCK_LAST_ADDR = 507;

// ---------------------------------------------------------------------------
// Formula operator characters
// ---------------------------------------------------------------------------
constexpr char ADDITION_CHAR = '+';
constexpr char SUBTRACTION_CHAR = '-';
constexpr char MULTIPLICATION_CHAR = '*';
constexpr char DIVISION_CHAR = '/';
constexpr char MODULO_CHAR = '%';
constexpr char IS_LESS_THAN_CHAR = '<';
constexpr char IS_GREATER_THAN_CHAR = '>';
constexpr char BIT_CHECK_CHAR = 'b';

#endif // KV_CONSTANTS_H

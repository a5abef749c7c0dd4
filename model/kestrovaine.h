#ifndef KESTROVAINE_H
#define KESTROVAINE_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "controllertype.h"

class Parameter;
class ParameterDefinition;
class ParameterLibrary;

// The device model: owns one parameter object per register of the register
// dictionaries, the controller model table with the model currently
// recognised, and the value maps that tell which registers differ from what
// the controller last reported (saved, unsaved, flash recovery, first read).
//
// Every lookup of the program goes through the active map, which is built
// from ":/BOD.json" for every controller model. ":/BOD_v6.json" is loaded and
// parsed alongside it but never made active.
class Kestrovaine : public QObject
{
    Q_OBJECT

public:
    // Loads ":/BOD.json" (active) and ":/BOD_v6.json" (second dictionary).
    explicit Kestrovaine(QObject* parent = nullptr);
    // Same, from other dictionary files (used by the tests with small
    // fixture dictionaries).
    Kestrovaine(const QString& legacyDictionaryPath, const QString& secondDictionaryPath,
                QObject* parent = nullptr);
    ~Kestrovaine() override;

    // Lookups.
    // Null only while the active map is empty; otherwise the register's
    // parameter, or the "invalid" placeholder for an unknown address or a
    // parameter without parsed scale/offset formulas.
    Parameter* getParameter(int address) const;
    QMap<int, Parameter*> getAllParameters() const;
    // Display name -> (address, bit or -1), for the parameter pickers.
    QMap<QString, std::pair<int, int> > getAllNames() const;
    QMap<int, int> getUnsavedValues() const;
    // Address -> the word the controller's working memory holds (the value
    // last exchanged with it).
    QMap<int, int> getSavedValues() const;
    // The controller's side of an unsaved register, as a display value: what
    // it runs where that differs from the value shown, otherwise what its
    // flash holds. In the scale and limits that the controller's own values
    // of the registers they refer to give it; a value those limits leave
    // outside is shown as it is. -1 without a dictionary.
    double savedDisplayValue(int address) const;
    // A command register (COMMAND_ADDRS): written only by the action that
    // asks for it, never an unsaved edit, never restored.
    static bool isCommandRegister(int address);
    // A register of the runtime block (RUNTIME_BLOCK_FIRST_ADDR ..
    // RUNTIME_BLOCK_LAST_ADDR): what the controller and the devices on its bus
    // command while it runs. Compared with working memory only, never with
    // flash, and never restored.
    static bool isRuntimeRegister(int address);
    ControllerType getControllerType() const;
    bool isHWIDValid(int hwId) const;
    bool needsTemperatureTab() const;
    bool displayOnCom2() const;

    // Valid flag: set after a read-all whose last reply succeeded, cleared by
    // a failed firmware or model check. Change tracking runs only while set.
    bool isValid() const;
    void setValid(bool valid);

    // Model selection: by hardware id, else by firmware revision, else row 0.
    void setType(int key);

    // What the controller holds.
    //
    // For every register the model knows the word the controller's working
    // memory holds (every read reply, every answered write) and, for a
    // register kept in flash, the word its flash holds (the first read of an
    // identified controller, then each confirmed commit, which stores what
    // working memory then held). A register is unsaved ("**") while the value
    // shown differs from what flash holds, or working memory differs from
    // flash, whoever changed it: the user, the program or the controller's own
    // discovery. A register not kept in flash is unsaved while the value
    // shown differs from working memory. Marks, the unsaved map (and with it
    // the unsaved list, the close question and Save) all follow from this one
    // record.
    //
    // The controller holds the register's current value, in working memory
    // and in flash alike (a state known from elsewhere: the link reports
    // reads and writes through storeReadWord and storeWrittenWord).
    void setMatchesSaved(int address);
    // Stores one word of a read reply (between beginReplyStore() and
    // endReplyStore()) and records it as what the controller's working
    // memory holds. A writeable
    // register that cannot hold the word (outside its limits) shows it held to
    // its limits; once the reply is stored, that value is applied as an
    // ordinary edit, so it shows as unsaved and Save writes a valid value.
    // Should a later reply move the limits so that the word fits, and the
    // register was not edited since, the word itself is shown again.
    // A register that this reply moves off its word by changing its limits
    // (a word stored after it that its scale or limits refer to) is treated
    // the same way.
    void storeReadWord(int address, int word);
    // The word the register last brought from the controller, as the reply
    // carried it (before any limit held it); false when none was read yet.
    bool getLastReadWord(int address, int& word) const;
    // A register the dictionary cannot show: outside it, or without a usable
    // scale (getParameter() gives the placeholder). All the program knows of
    // it is its word, 0 to 65535, as the controller holds it.
    bool isRawRegister(int address) const;
    // The word such a register last exchanged with the controller: read, or
    // written and answered. False while it has exchanged none.
    bool getRawWord(int address, int& word) const;
    // Sets several registers at once (a restore, a parameter file, edits
    // kept through a reconnection) to these raw values, address -> value.
    // A register's limits and scale follow the registers its formulas refer
    // to, so those are set first: each register is then held only by the
    // limits that hold once every value is in. Should a value still move
    // when a later one is set, it is set again where it now fits. Returns
    // the registers whose value the final limits do not allow (they show the
    // limit; where that differs from the controller's value it is an unsaved
    // edit like any other).
    QList<int> applyRegisterValues(const QMap<int, int>& values);
    // The registers of the active dictionary, each after every register its
    // scale, offset or limits refer to (otherwise by address).
    QList<int> dependencyOrder() const;

    // A write reply confirmed the word: the controller's working memory
    // holds it (a register kept in flash stays unsaved until a commit is
    // confirmed, unless the word is what flash holds).
    void storeWrittenWord(int address, int word);
    // A write of these registers went out and no answer came: the
    // controller may or may not hold the words sent. Until a read tells,
    // the registers count as unsaved.
    void writeUnanswered(int address, int count);
    // The controller confirmed a commit: its flash now holds what its
    // working memory holds.
    void commitConfirmed();
    // What the register's flash is known to hold; false for a register not
    // kept in flash, or before the controller was identified.
    bool getFlashValue(int address, int& word) const;
    // Address -> word the controller runs that its flash does not hold.
    QMap<int, int> getUncommittedWords() const;
    // The controller's working memory holds something else for the
    // register than its flash (or may: a write went unanswered).
    bool isUncommitted(int address) const;

    // Which controller this is. A controller counts as identified once a
    // read-all of it succeeded and told the model which one it is; a lost
    // controller is not identified again until that has happened for the
    // one found. Until then it may be another one than the controller the
    // edits, marks and records were made on: the link's write gate sends it
    // nothing but the close of the access level (isIdentified).
    struct Identity {
        QString model;
        int modelId = 0;
        int revision = 0;
        int hardwareIdAddress = 0;
        int hardwareId = 0;
        int serialNumberAddress = 0;
        int serialNumber = 0;
        bool operator==(const Identity& other) const;
        bool operator!=(const Identity& other) const { return !(*this == other); }
    };
    // The registers that hold the hardware id and the serial number of the
    // current model's generation.
    std::pair<int, int> identityRegisters() const;
    // The identity of the controller as its last exchanged words tell it.
    Identity controllerIdentity() const;
    bool isIdentified() const;
    // A controller was identified before, and the one connected now has not
    // been identified since.
    bool awaitsIdentification() const;
    // The identity of the controller identified last (false when none was).
    bool lastIdentity(Identity& identity) const;
    // The controller was lost, or another port chosen: whatever answers next
    // is not known to be the same controller.
    void controllerLost();
    enum class Identification { First, Same, Another };
    // At the end of a read-all that succeeded: the controller is the same as
    // the one identified last, another one (the record of what flash holds is
    // then taken afresh from what was read), or the first one. A failed
    // firmware or model check right after (setValid(false) before the next
    // reply) takes the identification back.
    Identification identifyController();

    // First-read snapshot.
    void saveFirstReadValues();
    bool areFirstReadValuesSaved() const;
    void clearFirstReadValues();
    bool getFirstReadValue(int address, int& value) const;

    // The link brackets the storing of one read reply's words with these.
    // While a reply is being stored, views that follow registers (graphs,
    // sliders, rows) only show values and never write back; replyStored()
    // then lets them apply their own corrections as ordinary (unsaved) edits.
    bool isStoringReply() const;
    void beginReplyStore();
    void endReplyStore();

    // The word the controller's working memory holds for the register: last
    // read, or written and answered. False while none is known (never
    // exchanged, or a write of it went unanswered).
    bool getWorkingWord(int address, int& word) const;

signals:
    // address, bit (0-15) or -1 for the whole register, whether the value
    // (or bit) matches the value last exchanged with the controller.
    void parameterIsOriginal(int address, int bit, bool original);
    void validated(bool valid);
    // identifyController() found another controller than the one before.
    void anotherControllerIdentified();
    void resetTempSensorDropdown();
    void resetPasDeviceDropdown();
    // Every word of one read reply has been stored.
    void replyStored();
    // A register outside the dictionary (isRawRegister) exchanged this word
    // with the controller.
    void rawWordStored(int address, int word);

public slots:
    // Every writeable register back to its first-read value, together.
    void restoreFirstReadValues();
    // The level-3 registers back to their first-read values, set together
    // with otherValues (address -> raw value) for registers of other levels:
    // what the level-3 values moved goes back with them. Each register then
    // counts as unsaved exactly when it differs from the controller's value.
    void restoreLevel3FirstReadValues(const QMap<int, int>& otherValues = {});

private slots:
    void parameterChanged(int address);

private:
    void build(const QString& legacyDictionaryPath, const QString& secondDictionaryPath);
    void fillControllerTypes();
    void emitBitMarkers(int address, int displayed, int saved);
    // Judges the register against the record: unsaved or not, with its
    // markers. Clears the mark while the model is not valid (or for a command
    // register). announceWhole: a bit vector found saved also gets the
    // marker of the whole register (an exchange with the controller).
    void judge(int address, bool announceWhole);
    // A register whose flash the model keeps apart from working memory: one
    // kept in flash, neither a command nor of the runtime block.
    bool keptInFlash(const Parameter* parameter) const;
    // The word the value shown is compared with: flash's for a register kept
    // in flash once it is known, working memory's otherwise.
    bool referenceWord(int address, int& word) const;
    // Flash := working memory for every register kept in flash.
    void takeFlashFromWorkingMemory();
    void judgeAll();
    // The first-read values of the writeable registers (commands and the runtime block aside) chosen.
    QMap<int, int> firstReadValuesWhere(const std::function<bool(Parameter*)>& wanted) const;
    void settleOutOfLimitReads();
    void editOutOfLimitReads();
    // The register no longer holds its saved value because the saved value
    // lies outside its limits of the moment: the limits moved it.
    bool movedByLimits(Parameter* parameter, int saved) const;
    void noteMovedByReply(int address, Parameter* parameter);
    // Keeps the word a raw register exchanged with the controller.
    void noteRawWord(int address, int word);
    // Sets the values together, then judges again the registers that were
    // unsaved before, whose value the set may have left as it was.
    void restoreTogether(const QMap<int, int>& values);

    ParameterLibrary* legacyLibrary = nullptr;
    ParameterLibrary* secondLibrary = nullptr;
    QMap<int, Parameter*> activeParameters;
    QMap<int, Parameter*> legacyParameters;
    QMap<int, Parameter*> secondParameters;
    Parameter* invalidParameter = nullptr;
    QList<ControllerType> controllerTypes;
    // What the controller's working memory holds: the words last
    // exchanged with it.
    QMap<int, int> savedValues;
    // Registers whose working memory is not known: a write went unanswered.
    QSet<int> workingUnknown;
    // What the flash of the registers kept in flash holds, once known.
    QMap<int, int> flashValues;
    bool flashKnown = false;
    QMap<int, int> unsavedValues;
    bool identified = false;
    bool identityKnown = false;
    Identity identity;
    // What was known before the last identification, until the next reply:
    // a failed firmware or model check (setValid(false)) takes it back.
    struct IdentificationUndo {
        Identity identity;
        bool identityKnown = false;
        QMap<int, int> flashValues;
        bool flashKnown = false;
    };
    std::optional<IdentificationUndo> undoIdentification;
    QMap<int, int> firstReadValues;
    QMap<int, int> lastReadWords;
    // The placeholder is one object for every raw register: their words are
    // kept here, by address.
    QMap<int, int> rawWords;
    // Registers whose last read word lay outside their limits: the word (also
    // their saved value), the raw value they showed for it, and whether that
    // was applied as an edit yet.
    struct OutOfLimitRead {
        int word = 0;
        int shown = 0;
        bool edited = false;
    };
    QMap<int, OutOfLimitRead> outOfLimitReads;
    bool valid = false;
    int replyStoreDepth = 0;
    // Registers whose saved value came from the controller (read or written).
    QSet<int> exchangedAddresses;
    // The register whose read word is being stored, -1 otherwise.
    int storingAddress = -1;
    // The words of a reply that lay outside their limits are being applied.
    bool correctingReadWords = false;
    ControllerType currentType;

    ParameterDefinition* invalidDefinition = nullptr;
};

#endif // KESTROVAINE_H

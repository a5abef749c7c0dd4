/*
 * Holds one register's dictionary entry as plain stored values. The constructor copies every field
 * in and puts "1" in place of an empty scaling text. The getters hand the stored values back, and
 * only the name and the maximum text can change afterwards. The destructor frees the two text maps
 * it was given, so those maps live exactly as long as the definition.
 */
#include "parameterdefinition.h"

// Nothing is checked or converted here: decimals, level, step and the formula texts are kept as
// the caller gives them, and the minimum, maximum and offset texts may stay empty.
ParameterDefinition::ParameterDefinition(QString name, int address, int defaultValue,
                                         QString scaling, QString units, QString min,
                                         QString max, QString offset, int decimals,
                                         bool isSigned, bool readable, bool writeable,
                                         bool savable, bool fromDictionary,
                                         QMap<int, QString>* bitDefs,
                                         QMap<int, QString>* enumDefs,
                                         ParameterDefinition::Type type, int level,
                                         double singleStep, QString tooltip, QObject* parent)
    : QObject(parent),
      m_name(name),
      m_address(address),
      m_defaultValue(defaultValue),
      m_singleStep(singleStep),
      m_scaling(scaling.isEmpty() ? QStringLiteral("1") : scaling),
      m_units(units),
      m_min(min),
      m_max(max),
      m_offset(offset),
      m_decimals(decimals),
      m_signed(isSigned),
      m_readable(readable),
      m_writeable(writeable),
      m_savable(savable),
      m_fromDictionary(fromDictionary),
      m_bitDefs(bitDefs),
      m_enumDefs(enumDefs),
      m_type(type),
      m_level(level),
      m_tooltip(tooltip)
{
}

ParameterDefinition::~ParameterDefinition()
{
    // Deleting a null map does nothing, so entries without bit or enum texts need no special case;
    // pointers handed out by the two map getters are invalid once the definition is gone.
    delete m_bitDefs;
    delete m_enumDefs;
}

QString ParameterDefinition::getName() const { return m_name; }
int ParameterDefinition::getAddress() const { return m_address; }
QString ParameterDefinition::getScaling() const { return m_scaling; }
QString ParameterDefinition::getUnits() const { return m_units; }
QString ParameterDefinition::getMin() const { return m_min; }
QString ParameterDefinition::getMax() const { return m_max; }
QString ParameterDefinition::getOffset() const { return m_offset; }
QString ParameterDefinition::getTooltip() const { return m_tooltip; }
bool ParameterDefinition::isSigned() const { return m_signed; }
bool ParameterDefinition::isWriteable() const { return m_writeable; }
bool ParameterDefinition::isSavable() const { return m_savable; }
int ParameterDefinition::numDecimals() const { return m_decimals; }
double ParameterDefinition::getSingleStep() const { return m_singleStep; }
ParameterDefinition::Type ParameterDefinition::getType() const { return m_type; }
int ParameterDefinition::getLevel() const { return m_level; }
QMap<int, QString>* ParameterDefinition::getBitDefs() const { return m_bitDefs; }
QMap<int, QString>* ParameterDefinition::getEnumDefs() const { return m_enumDefs; }

// Both setters change the text that every holder of this definition reads, not a private copy.
void ParameterDefinition::setName(QString name) { m_name = name; }
void ParameterDefinition::setMax(QString max) { m_max = max; }

// Meta-object code kept in this object file, so that users of this class
// link only what it needs.
#include "moc_parameterdefinition.cpp"

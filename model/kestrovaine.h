#ifndef KESTROVAINE_H
#define KESTROVAINE_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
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
    QMap<int, int> getSavedValues() const;
    // The display value of the register's saved value (the controller's), in
    // the scale and limits that the controller's own values of the registers
    // they refer to give it; a value those limits leave outside is shown as
    // it is. -1 without a dictionary.
    double savedDisplayValue(int address) const;
    // A command register (COMMAND_ADDRS): written only by the action that
    // asks for it, never an unsaved edit, never restored.
    static bool isCommandRegister(int address);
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

    // Saved and unsaved values.
    void setMatchesSaved(int address);
    // Stores one word of a read reply (between beginReplyStore() and
    // endReplyStore()) and records it as the controller's value. A writeable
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
    void setFlashRecoveryValues();
    void setUnsavedToFlashRecovery();

    // Written is not saved. The link reports each word a write reply
    // confirmed. A word of a register kept in flash, written by a write that
    // a commit is to follow (awaitsCommit), lives in the controller's working
    // memory only until the controller confirms a commit: the register stays
    // an unsaved edit ("**") at whatever value it shows, through reads that
    // find the word again (the same controller, still powered), failed and
    // refused commits and lost connections. A read that finds another word
    // (the controller was switched off, or changed by someone else) ends
    // that; so does a write of the value flash still holds. The saved map
    // keeps meaning the value last exchanged with the controller.
    void storeWrittenWord(int address, int word, bool awaitsCommit);
    // The controller confirmed a commit, or another controller is connected:
    // no written word waits for flash any more. Each register is compared
    // again with the value last exchanged with the controller.
    void dropUncommittedWrites();
    // Address -> word written and not yet confirmed in flash.
    QMap<int, int> getUncommittedWrites() const;
    bool isUncommitted(int address) const;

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

signals:
    // address, bit (0-15) or -1 for the whole register, whether the value
    // (or bit) matches the value last exchanged with the controller.
    void parameterIsOriginal(int address, int bit, bool original);
    void validated(bool valid);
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
    // The comparison of a register with its saved value (see
    // parameterChanged), valid flag aside.
    void trackChange(int address);
    // Records the register as an unsaved edit because a word written to it
    // waits for flash.
    void markUncommitted(int address);
    // The first-read values of the writeable registers (commands aside) chosen.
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
    QMap<int, int> savedValues;
    QMap<int, int> unsavedValues;
    QMap<int, int> flashRecoveryValues;
    // Words written and not yet confirmed in flash, with the value the
    // register held before the first of them (what flash is taken to hold).
    struct UncommittedWrite {
        int written = 0;
        int committed = 0;
    };
    QMap<int, UncommittedWrite> uncommittedWrites;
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

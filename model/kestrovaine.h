#ifndef KESTROVAINE_H
#define KESTROVAINE_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "controllerconnection.h"
#include "controllerrecord.h"
#include "controllerrecords.h"
#include "controllertype.h"
#include "motorstate.h"

class Parameter;
class ParameterDefinition;
class ParameterLibrary;

// The device model: owns one parameter object per register of the register
// dictionaries, the controller model table with the model currently
// recognised, what it knows of the controller connected now (its
// ControllerConnection: the words exchanged with it, whether it is
// identified, its motor, the read-all under way) and a record of each
// controller met in this run (ControllerRecords: what its flash holds, its
// Restore snapshot, the user's never-sent edits made for it). Everything
// reads the record of the controller identified last: the words its working
// memory and flash hold and the registers unsaved against them.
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
    // Address -> the word the controller's working memory holds (the word
    // last exchanged with it).
    QMap<int, int> getWorkingMemoryWords() const;
    // The controller's side of an unsaved register, as a display value: what
    // it runs where that differs from the value shown, otherwise what its
    // flash holds. In the scale and limits that the controller's own values
    // of the registers they refer to give it; a value those limits leave
    // outside is shown as it is. -1 without a dictionary.
    double controllerDisplayValue(int address) const;
    // A command register (COMMAND_ADDRS): written only by the action that
    // asks for it, never an unsaved edit, never restored.
    static bool isCommandRegister(int address);
    // A register of the runtime block (RUNTIME_BLOCK_FIRST_ADDR ..
    // RUNTIME_BLOCK_LAST_ADDR): what the controller and the devices on its bus
    // command while it runs. Compared with working memory only, never with
    // flash, and never restored.
    static bool isRuntimeRegister(int address);
    // The model of the controller identified, as the words it reported tell
    // it (its firmware revision and hardware id, or on older firmware its
    // current rating and voltage gain): never a value shown. Without an
    // identified controller (none yet, after a loss, while the one found is
    // read), the model setType() chose: row 0 "Controller" unless a caller
    // chose another.
    ControllerType getControllerType() const;
    // The display value of the word the controller reported for the register
    // (what its working memory holds), at the scale and limits its own words
    // of the registers they refer to give it; -1 without a dictionary.
    double reportedValue(int address) const;
    // The word last exchanged with the controller for the register (read,
    // or written and answered), whatever the value shown.
    int reportedWord(int address) const;
    bool isHWIDValid(int hwId) const;
    bool needsTemperatureTab() const;
    bool displayOnCom2() const;

    // Valid flag: set after a read-all whose last reply succeeded, cleared by
    // a failed firmware or model check. Change tracking runs only while set.
    bool isValid() const;
    void setValid(bool valid);

    // Model selection while no controller is identified (getControllerType()):
    // by hardware id, else by firmware revision, else row 0.
    void setType(int key);
    // The row setType(key) selects.
    ControllerType typeFor(int key) const;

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
    // Stores one word of a read reply (between beginReplyStore() and
    // endReplyStore()) and records it as what the controller's working
    // memory holds. A register the user did not set shows the word; where
    // its limits do not allow it, the limit it is held at, which differs from
    // the controller's word: unsaved ("**"), and Save writes it.
    //
    // What a register shows is worked out from the facts whenever the
    // limits or scale it follows change (ownWord()): the value the user set,
    // or else the controller's word, held to the limits of the moment. A
    // value held at a limit is no edit and is never kept: once the limits
    // allow the word again, the register shows it, unmarked.
    void storeReadWord(int address, int word);
    // The word the register's value is worked out from: the value the user
    // set for the controller in view (an edit, a file, Restore, a value the
    // program made the user's), otherwise the word the controller's working
    // memory holds; none when neither is known.
    std::optional<int> ownWord(int address) const;
    // The register shows a value the user set (usersEdits()).
    bool isUsersValue(int address) const { return editOwners.contains(address); }
    // Shows a value the program works out for the register from the facts
    // (a view's rule moved it, such as the voltage slider's gap): never the
    // user's edit, and worked out again from the facts the next time.
    void showWorkedOutValue(int address, int raw);
    // The change being made now is one register set by the user (an edit in
    // a row, a drag), not one that follows another register, a read, a
    // restore or file, or the program's.
    bool singleUsersChange() const;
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
    // Of the unsaved registers, those whose value shown follows from the
    // registers withheld only (the edits Save leaves out): with each of
    // those at the word the controller's working memory holds, their
    // limits or scale would show them otherwise. A value the user set is
    // one of them only where the limits the withheld edits set hold it.
    QList<int> valuesFollowing(const QList<int>& withheld) const;

    // A write reply confirmed the word: the controller's working memory
    // holds it (a register kept in flash stays unsaved until a commit is
    // confirmed, unless the word is what flash holds).
    void storeWrittenWord(int address, int word);
    // A write of these registers (from address on, one sent word each) went
    // out and no answer came: the controller may hold the words sent or the
    // ones it held before. Until a read tells, the registers count as
    // unsaved.
    void writeUnanswered(int address, const QList<int>& sentWords);
    // The controller confirmed a commit: its flash now holds what its
    // working memory holds.
    void commitConfirmed();
    // The controller's working memory holds something else for the
    // register than its flash (or may: a write went unanswered). Never while
    // a controller found after a loss waits to be identified.
    bool isUncommitted(int address) const;
    // The value shown differs from what the controller's working memory is
    // known to hold (or that is not known: a write went unanswered): a change
    // that never reached the controller.
    bool differsFromWorkingMemory(int address) const;

    // Which controller this is.
    //
    // A record is kept for each controller met, keyed by its identity
    // registers and, for controllers whose identity registers agree, by the
    // words it keeps in flash. Going back to a controller met before brings
    // its record back; a record is never taken from another one's.
    //
    // Edits belong to the controller connected when they were made: one made
    // while a controller is connected and not yet identified applies to it
    // once it is identified, whoever it turns out to be, and is dropped when
    // it is lost (or another port is chosen) before; one made with no
    // controller connected belongs to the controller identified last. A read
    // the program starts itself never takes an edit out of view: working
    // memory takes the word read, the value shown stays the user's. Only the
    // user's own read (controllerValuesAsked()) shows the controller's value.
    //
    // A controller counts as identified once a
    // read-all of it succeeded and told the model which one it is; a lost
    // controller is not identified again until that has happened for the
    // one found. Until then it may be another one than the controller the
    // edits, marks and records were made on: the link's write gate sends it
    // nothing but the close of the access level (isIdentified).
    bool isIdentified() const;
    // A controller was identified before, and the one connected now has not
    // been identified since.
    bool awaitsIdentification() const;
    // A read-all is under way: at its end it judges which controller it
    // read, which may be another than the one identified before it.
    bool readAllUnderWay() const;
    // The controller was lost, or another port chosen: whatever answers next
    // is not known to be the same controller. Until a read-all has identified
    // it, the record of what the lost one's flash holds judges nothing: a
    // register is unsaved while the value shown differs from what the
    // controller's working memory is known to hold.
    void controllerLost();
    // A read-all ended before it read everything: should what it read show
    // another controller than the one identified, the one connected is not
    // identified any more.
    void readAllFailed();
    // The reads waiting in the link died with a failure: nothing the user
    // asked to read arrives, and no later read replaces an edit for them.
    void queuedReadsDied();
    // At the end of a read-all that succeeded: which controller this is, and
    // its model (getControllerType()), from the words it reported. The same
    // as the one identified last only when its identity registers agree and
    // the words it keeps in flash are ones that controller was known to hold
    // (ControllerConnection::agreesWith()), whether or not a loss came
    // between; then the record of what its flash holds judges again. Another
    // one (anotherControllerIdentified()), a twin of the same identity
    // included, gets a record taken afresh from what was read, as the first
    // one does. A failed firmware or model check right after
    // (setValid(false) before the next reply) takes the identification back.
    void identifyController();
    // The reads that tell the controller connected from another one: its
    // firmware revision, hardware id and serial number (those of the
    // generation its reported firmware revision names), as requests (count,
    // first address), in the order they are sent: registers close together
    // share one request, and the one of the firmware revision comes last.
    QList<std::pair<int, int> > identityReads() const;
    // Words read from registers of identityReads() (address -> word) agree
    // with the controller identified: each identity register holds the word
    // recorded when a read-all identified it (or a word written to it since
    // and answered), or one that a write sent to it and that went
    // unanswered. No read changes that reference. Other registers are not
    // judged; with no controller identified, nothing disagrees.
    bool identityAgrees(const QMap<int, int>& words) const;
    // The register is one of the identity registers of the controller
    // identified (false while none is).
    bool isIdentityRegister(int address) const;
    // The controller identified was read back holding identity registers
    // the program wrote (a repair of its identity): its record, and the model
    // shown, follow what it reports now.
    void identityRewritten();
    // A V5 controller delivered with the V4 identity: firmware 5921, hardware
    // version EARLY_V5_WRONG_HARDWARE_VERSION and one of the serial numbers
    // of that delivery. Its hardware version is EARLY_V5_HARDWARE_VERSION.
    static bool isEarlyV5Identity(int revision, int hardwareVersion, int serialNumber);
    static constexpr int EARLY_V5_WRONG_HARDWARE_VERSION = 7;
    static constexpr int EARLY_V5_HARDWARE_VERSION = 1793;
    // The window counts a controller connected (it answers the checks).
    void controllerConnected();
    // A read-all begins: what the controller identified reported so far is
    // what the read will be compared with.
    void readAllStarting();
    // The user asked for the controller's values of this register (-1: of
    // every register): the next word read replaces the user's edit.
    void controllerValuesAsked(int address = -1);
    // The registers whose value shown is the user's edit, not yet in the
    // controller's flash (the program's corrections of values read, and
    // values held at limits another register sets, are none).
    QList<int> usersEdits() const { return editOwners.keys(); }
    // The values these registers show now were set on the user's behalf (a
    // test's results the program promised to keep, a register following one
    // the user changed): each that is unsaved is the user's edit for the
    // controller connected, kept, set aside and brought back like one typed,
    // until the controller's flash holds it; one that is not unsaved is none.
    void takeAsUsersEdits(const QList<int>& addresses);
    // The values these registers show now are the program's, none the
    // user's edit (what an autotune test set for itself and put back).
    void takeAsProgramsValues(const QList<int>& addresses);
    // The user's never-sent edits kept for controllers other than the one
    // whose values are shown, by controller. count: the unsaved changes
    // they make once that controller is shown again: the edits, and the
    // registers their limits then hold off the words its flash holds (as
    // the unsaved map counts them for the controller in view).
    struct SetAsideEdits {
        ControllerIdentity identity;
        int count = 0;
    };
    QList<SetAsideEdits> setAsideEdits() const;
    // The user's never-sent edits of the register kept, out of view, for
    // controllers met (a record's index -> the raw value kept).
    QMap<int, int> editsSetAside(int address) const;
    // The edits of the register kept out of view become these (a record's
    // index -> raw value; a record not named keeps none): a choice the user
    // took back (a dialog's Cancel) is taken back also where it was set aside
    // meanwhile. The record whose edits are in view is left alone.
    void setEditsSetAside(int address, const QMap<int, int>& kept);
    // Why the user's edits went out of view at an identification or a loss.
    enum class PutAwayReason {
        // Kept for the controller they were made for; another one is read.
        AnotherController,
        // Kept likewise; the controller has the identity of the one they
        // were made for, but other words in flash.
        SettingsDiffer,
        // Dropped: the controller they were made for has other firmware.
        FirmwareChanged,
        // Dropped: made for a controller that was lost (or whose port was
        // left) before it could be identified.
        UnidentifiedControllerLeft,
        // Dropped: made for a controller that was read and failed the
        // firmware or model check, and is no longer connected.
        RejectedControllerLeft,
    };

    // What the motor of the controller connected now may be doing, from
    // what it reported since it was connected (the link's write gate asks).
    MotorState& motorState() { return connectionNow.motor; }
    const MotorState& motorState() const { return connectionNow.motor; }

    // What is known of the controller connected now, and the records of
    // every controller met.
    const ControllerConnection& connection() const { return connectionNow; }
    const ControllerRecords& controllerRecords() const { return records; }

    // The Restore snapshot, kept in the record of each controller
    // (ControllerRecord::firstReadValues): what Restore offers is the
    // snapshot of the record in use, while the window offers it.
    // Offers Restore. A record in use without a snapshot takes one of the
    // values the controller reported, unless a read-all that is to identify
    // the controller connected is ending: the identification then takes it
    // for the controller it finds. Once a record holds one, offering Restore
    // again takes none.
    void saveFirstReadValues();
    // Restore offers a snapshot.
    bool areFirstReadValuesSaved() const;
    // Restore offers nothing (the record keeps its snapshot; one taken before
    // any controller was identified belongs to none and is dropped).
    void clearFirstReadValues();
    // The register's value in the snapshot Restore offers.
    bool getFirstReadValue(int address, int& value) const;

    // The link brackets the storing of one read reply's words with these.
    // While a reply is being stored, views that follow registers (graphs,
    // sliders, rows) only show values and never write back; replyStored()
    // then lets them apply their own corrections as ordinary (unsaved) edits.
    bool isStoringReply() const;
    void beginReplyStore();
    void endReplyStore();

    // While one lives the program corrects or repairs what it read (the
    // views' corrections of a stored reply or of the values a read-all
    // validated, the repairs at a read-all's end): no change made meanwhile
    // is the user's. It ends with its scope, never at a later turn of the
    // event loop: what the user's own input changes once it has ended (a key
    // handled right after a reply, in the same pass) is the user's.
    class ProgramsCorrection
    {
    public:
        explicit ProgramsCorrection(Kestrovaine* device);
        ~ProgramsCorrection();
        ProgramsCorrection(const ProgramsCorrection&) = delete;
        ProgramsCorrection& operator=(const ProgramsCorrection&) = delete;

    private:
        QPointer<Kestrovaine> device;
    };

    // The word the controller's working memory holds for the register: last
    // read, or written and answered. False while none is known (never
    // exchanged, or a write of it went unanswered).
    bool getWorkingWord(int address, int& word) const;

signals:
    // address, bit (0-15) or -1 for the whole register, whether the value
    // (or bit) is not unsaved: it matches what the controller holds.
    void parameterIsOriginal(int address, int bit, bool original);
    void validated(bool valid);
    // identifyController() found another controller than the one before.
    void anotherControllerIdentified();
    // The user's edits of count registers went out of view.
    void editsPutAway(int count, Kestrovaine::PutAwayReason why);
    // The user changed the register (an edit, or an edit set back to what
    // the controller holds); never for a change of the program's own, nor
    // for registers set together (a restore, a parameter file).
    void usersChange(int address);
    // The controller the user's reads asked was lost (or another port
    // chosen), or the reads died with a failure: what they would have
    // brought will not come.
    void usersReadsDropped();
    // A word the user asked to read (controllerValuesAsked()) was stored;
    // emitted once the reply it came in has been stored.
    void usersReadStored(int address);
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
    using Identity = ControllerIdentity;
    // What the controller reported since the loss (or the read-all's start)
    // shows another controller than the record identified last's: another
    // identity, or words kept in flash it was never known to hold (false
    // before any).
    bool reportsOtherThanCurrent() const;
    // The registers that hold the hardware id and the serial number of the
    // generation the controller's reported firmware revision names.
    std::pair<int, int> identityRegisters() const;
    // The identity of the controller as its last exchanged words tell it.
    Identity controllerIdentity() const;
    // The identity of the controller identified as recorded when a read-all
    // identified it, and followed by the words written to it since (null
    // while none is identified).
    const Identity* identityReference() const;
    // A write of the register was answered: the recorded identity follows
    // an identity register written.
    void identityWordWritten(int address);
    // The model as the words last exchanged with the controller tell it.
    ControllerType modelReported() const;
    // Registers above the common range are listed for the controller
    // identified when its reported firmware is of the newest generation;
    // without one, for the model chosen.
    bool listsNewGenerationRegisters() const;

    void build(const QString& legacyDictionaryPath, const QString& secondDictionaryPath);
    void fillControllerTypes();
    // One marker per bit: a bit is original where it is set alike in both.
    void emitBitMarkers(int address, int displayed, int reference);
    // Judges the register against the record: unsaved or not, with its
    // markers. Clears the mark while the model is not valid (or for a command
    // register), unless whileInvalid: a mark it carries is then judged
    // again. announceWhole: a bit vector found saved also gets the marker of
    // the whole register (an exchange with the controller).
    void judge(int address, bool announceWhole, bool whileInvalid = false);
    // What the flash of the registers kept in flash holds, once known, as
    // the record in use keeps it (ControllerRecords::inUse()).
    const QMap<int, int>& flashWords() const { return records.inUse().flashWords; }
    // A register whose flash the model keeps apart from working memory: one
    // kept in flash, neither a command nor of the runtime block.
    bool keptInFlash(const Parameter* parameter) const;
    // The word the value shown is compared with: flash's for a register kept
    // in flash once it is known, working memory's otherwise.
    bool referenceWord(int address, int& word) const;
    // Flash := working memory for every register kept in flash.
    void takeFlashFromWorkingMemory();
    // Drops the user's edits that are not unsaved any more (the controller's
    // flash holds them).
    void dropSavedEdits();
    // The record of flash judges the registers: once a controller was
    // identified, except while one found after a loss waits to be.
    bool flashRecordInForce() const;
    // A controller answered after the loss of the one identified.
    void somethingAnswers();
    // The value shown is not what the register shows for this word.
    bool showsOtherThan(Parameter* parameter, int word) const;
    // The registers the register's scale, offset or limits refer to, by
    // address.
    QList<int> referencesOf(int address) const;
    // What the registers would show were the words given theirs: in
    // dependency order, each register of own shows its word held to the
    // limits the words worked out before it set. With followers, so does
    // every other register whose formulas refer to a register worked out,
    // from its own word (ownWord(), else the word it shows). Formulas read
    // the others as they are shown. Only the registers worked out are
    // returned.
    QMap<int, int> wordsWorkedOut(const QMap<int, int>& own, bool followers) const;
    // The unsaved changes the record's edits make once its controller is
    // shown again (SetAsideEdits::count).
    int changesSetAside(const ControllerRecord& record) const;
    // Judges again every register that another reference (the record of
    // flash in force or not, taken afresh, a commit) may mark otherwise.
    void judgeAll();
    // The snapshot Restore offers, null when it offers none.
    const QMap<int, int>* offeredFirstReadValues() const;
    // What the controller reported of every writeable register (commands
    // aside), as a Restore snapshot takes it.
    QMap<int, int> reportedWriteableValues() const;
    // The first-read values of the writeable registers (commands and the runtime block aside) chosen.
    QMap<int, int> firstReadValuesWhere(const std::function<bool(Parameter*)>& wanted) const;
    // The register no longer shows the controller's word because the word
    // lies outside its limits of the moment: the limits moved it.
    bool movedByLimits(Parameter* parameter, int word) const;
    // Keeps the word a raw register exchanged with the controller.
    void noteRawWord(int address, int word);
    // Sets the values together, then judges again the registers that were
    // unsaved before, whose value the set may have left as it was.
    void restoreTogether(const QMap<int, int>& values);

    // Records.
    // The change of a register now is the user's, not the program's.
    bool changeIsUsers() const;
    // The edit of a register changed by the user: whose it is, or none.
    void noteEdit(int address);
    // Records the value shown as the user's edit where it differs from what
    // the controller runs, and drops the edit where it does not.
    void recordEdit(int address);
    // The owner of an edit made now.
    int editOwnerNow() const;
    // For each register kept in flash, the words the controller identified
    // may report when read again.
    QMap<int, QList<int> > agreeingWordsNow() const;
    // Keeps in the current record what its controller last reported of
    // the words it keeps in flash (its identity stays the one recorded).
    void keepCurrentRecord();
    // Makes the record the current one: the edits of other controllers go out
    // of view into their records, its own come back (or are dropped).
    struct EditsMoved {
        int aside = 0;
        int dropped = 0;
    };
    EditsMoved bringRecord(int index, bool dropOwnEdits);
    // The edits the user's read-all replaced go to the records of the
    // controllers they were made for, except those of the record except;
    // how many.
    int keepReadOverEdits(int except);
    // The user's read-all ended without identifying: when what it read shows
    // another controller than the one identified, the edits it replaced are
    // kept for theirs (a box says so); otherwise they stay replaced.
    void setReadOverEditsAside(bool anotherRead);
    // A word went to the controller identified, or to the one identified
    // last before its loss (answered or not).
    void noteWordSent(int address, int word);
    // Shows what working memory holds in place of these edits.
    void showWorkingWords(const QList<int>& addresses);
    // The controller connected failed the firmware or model check and is
    // left: the corrections the program made to its words are dropped.
    void dropCorrectionsOfRejectedWords();

    ParameterLibrary* legacyLibrary = nullptr;
    ParameterLibrary* secondLibrary = nullptr;
    QMap<int, Parameter*> activeParameters;
    QMap<int, Parameter*> legacyParameters;
    QMap<int, Parameter*> secondParameters;
    Parameter* invalidParameter = nullptr;
    QList<ControllerType> controllerTypes;
    QMap<int, int> unsavedValues;
    // What is known of the controller connected now; a loss ends it.
    ControllerConnection connectionNow;
    // Every controller met, and the one identified last.
    ControllerRecords records;
    // The registers whose value shown is the user's edit, not yet in the
    // controller's flash: the raw value the user set (shown held to the
    // limits of the moment) and whom it belongs to, a record's index or PENDING_OWNER
    // (the controller connected and not yet identified).
    // NOBODY_OWNER: made before any controller was identified.
    static constexpr int PENDING_OWNER = -2;
    static constexpr int NOBODY_OWNER = -3;
    struct UserEdit {
        int owner = NOBODY_OWNER;
        int raw = 0;
    };
    QMap<int, UserEdit> editOwners;
    // The edits the user's read-all replaced, until it ends: kept for their
    // controller when it read another one.
    QMap<int, UserEdit> editsReadOver;
    // Words of the user's reads stored in the reply being stored.
    QList<int> usersReadsStored;
    // The program is changing values (correcting a reply, putting a record's
    // edits back): no change counts as the user's edit.
    bool programChanging = false;
    // Registers are being set together (a restore, a parameter file, a
    // record's edits): each holds its own value, and none is a change of
    // the user's that another register follows.
    int settingTogether = 0;
    // The ProgramsCorrection scopes open now.
    int programsCorrections = 0;
    // What was known before the last identification, until the next reply:
    // a failed firmware or model check (setValid(false)) takes it back.
    struct IdentificationUndo {
        int currentRecord = -1;
        // The record of a controller met before that the identification
        // found (-1: none), and what it knew of its flash and its Restore
        // snapshot, either of which the identification may take afresh.
        int touchedRecord = -1;
        QMap<int, int> flashWords;
        bool flashKnown = false;
        QMap<int, int> firstReadValues;
    };
    std::optional<IdentificationUndo> undoIdentification;
    // The values being set together (applyRegisterValues()): what each of
    // them shows is worked out from it while the others are set.
    QMap<int, int> valuesBeingSet;
    bool valid = false;
    int replyStoreDepth = 0;
    // The model setType() chose, for while no controller is identified.
    ControllerType chosenType;

    ParameterDefinition* invalidDefinition = nullptr;
};

#endif // KESTROVAINE_H

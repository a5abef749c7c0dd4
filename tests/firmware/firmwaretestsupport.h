// Shared pieces of the firmware update tests: a modal driver that answers the
// updater's message boxes by their text, and a fixture of simulator, link
// engine and updater.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

#include <memory>

#include "firmwareupdater.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "ksim_bootloader.h"

namespace fwtest {

// One message box as the updater showed it.
struct Box {
    // The box's main text, the string that BoxDriver matches rule fragments against and that
    // Rig::texts() collects in the order the boxes were shown.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QStringList buttons;       // labels without '&', in the box's order
    QString defaultButton;
    QString answer;            // the label clicked, empty when none
};

// Strips every '&' mnemonic marker, so a button shown as "&OK" compares equal to "OK". A null
// button gives an empty string, which is what defaultButton holds when the box has no default
// button.
inline QString label(const QAbstractButton* button)
{
    return button ? button->text().remove(QLatin1Char('&')) : QString();
}

// Answers each box with the button of the first rule whose fragment its text
// contains; boxes that match no rule get "OK" when they have it and are
// otherwise closed without a button.
class BoxDriver {
public:
    // Rules are kept in the order they are added, and runner() takes the first whose fragment the
    // text contains. If two rules match the same box, the earlier one wins and the later one is
    // never used.
    void answer(const QString& fragment, const QString& button) { rules.append({fragment, button}); }

    // The returned callable captures this, so the driver must outlive every box the updater shows.
    // Rig's destructor deletes the updater before its driver member is destroyed.
    FirmwareUpdater::ModalRunner runner()
    {
        return [this](QMessageBox* box) {
            // Everything about the box is copied before a button is clicked or the box is
            // rejected, because either of those closes it.
            Box seen;
            seen.text = box->text();
            seen.icon = box->icon();
            seen.title = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << label(b);
            seen.defaultButton = label(box->defaultButton());
            // Stays empty when no fragment matches. It is also empty when the matching rule names
            // an empty button, and that case then falls through to the "OK" fallback below.
            QString wanted;
            for (const auto& rule : rules) {
                if (seen.text.contains(rule.first)) {
                    wanted = rule.second;
                    break;
                }
            }
            // The fallback applies only when no rule chose a button. A box without an "OK" button
            // and without a matching rule gets no click.
            if (wanted.isEmpty() && seen.buttons.contains(QStringLiteral("OK")))
                wanted = QStringLiteral("OK");
            // A rule naming a button the box lacks clicks nothing, so the box is rejected below
            // and answer stays empty.
            for (QAbstractButton* b : box->buttons()) {
                if (label(b) == wanted) {
                    seen.answer = wanted;
                    b->click();
                    break;
                }
            }
            // Rejecting closes the box with no button clicked, which is how the record shows that
            // the box went unanswered.
            if (seen.answer.isEmpty())
                box->reject();
            // The record is appended after answering, so boxes lists every box in the order shown,
            // together with the answer each one got.
            boxes.append(seen);
        };
    }

    // Public so that tests can check the icon, title, buttons and answer of each box after the
    // run.
    QList<Box> boxes;

private:
    // Pairs of text fragment and button label, filled by answer().
    QList<QPair<QString, QString>> rules;
};

// Fragments that tell the questions apart, for BoxDriver rules.
const QString CHOOSE = QStringLiteral("Select the firmware version");
const QString WARNING = QStringLiteral("Preparing to install");
// Each fragment is the start of the full text returned below (CHOOSE of chooseText, WARNING of
// warningText, FORCE of forceText), so a rule keyed on it matches that box.
const QString FORCE = QStringLiteral("Something went wrong with communications.");

// Texts of the run, written out here as the user reads them.
inline QString chooseText()
{
    return QStringLiteral("Select the firmware version you wish to install on the controller.");
}
// The text asks the user to click OK to force the update, so a FORCE rule answering "OK" continues
// the run, while "Cancel" or no match with rejection stops it.
inline QString forceText()
{
    return QStringLiteral(
        "Something went wrong with communications.\n\nIf you are certain you have the correct COM port selected, "
        "here are some possible reasons:\n\n- the controller may be disconnected from the communications cable\n"
        "- the controller may have lost power\n- the controller may already be in boot mode from a previously "
        "attempted firmware update\n\nIf you want to try to force a firmware update, you can continue by clicking "
        "OK.\n\nOtherwise, it is recommended you hit cancel now and try again after verifying controller power and "
        "communications.");
}
// The version string is spliced between the two fixed parts exactly as given, with no formatting
// added.
inline QString warningText(const QString& version)
{
    return QStringLiteral("Preparing to install firmware version ") + version
           + QStringLiteral(
               " on your controller.\n\nThe process typically takes about 60 seconds.\n\nBefore you begin, ensure "
               "that: \n1. The controller is using the default baud rate of 115200\n2. The controller will NOT lose "
               "power \n3. The controller will NOT lose its communications with the computer \n\nLoss of power or "
               "communications during the firmware update will leave the controller non-functional and in a state "
               "that is difficult to restore.\n\nIf your setup involves a display with a sleep feature, shutting off "
               "the system after a certain period of inactivity, you need to make sure that this does not happen "
               "while the firmware update is in progress (toggling the assist levels, for instance, should do the "
               "trick).\n\nAfter you click OK below, it is normal for the program to appear unresponsive for up to "
               "15 seconds. Don't worry - the firmware update is doing its thing under the hood, and should still "
               "complete within about 60 seconds as long as you don't close the program.\n\nAre you ready to "
               "proceed?");
}
inline QString successText(const QString& version)
{
    return QStringLiteral("Success! Your controller firmware is now updated to version ") + version
           + QStringLiteral(".\n\nAfter closing this dialog, you must power cycle your controller (disconnect from "
                            "power, wait ~5 seconds, reconnect to power).");
}
// The text expected when the finish command is not acknowledged. It says that running the update
// again and answering the force question with OK recovers the controller.
inline QString unconfirmedText()
{
    return QStringLiteral("The firmware update could not be confirmed: the controller did not acknowledge the end "
                          "of the update.\n\nYour controller may still be in its bootloader. After a power cycle "
                          "the program then shows \"Controller is not connected\".\n\nRunning the firmware update "
                          "again will recover the controller: when asked whether to force a firmware update, click "
                          "OK.");
}
inline QString tooOldText()
{
    return QStringLiteral("The detected controller is too old to be eligible for a firmware upgrade.\n\nAborting "
                          "firmware update process.");
}
inline QString readErrorText()
{
    return QStringLiteral("An error occured while attempting to read the new firmware file.\n\nAborting firmware "
                          "update process.");
}
inline QString maskErrorText()
{
    return QStringLiteral("An error occured while attempting to parse the new firmware file.\n\nCould not parse "
                          "sector mask from firmware file.\n\nAborting firmware update process.");
}
inline QString parseErrorText()
{
    return QStringLiteral("An error occured while attempting to parse the new firmware file.\n\nAborting firmware "
                          "update process.");
}
inline QString bootModeText()
{
    return QStringLiteral("An error occured while attempting to put the controller into bootloader mode.\n\n"
                          "Aborting firmware update process.\n\nYou may wish to power-cycle the controller.");
}
inline QString unlockText()
{
    return QStringLiteral("An error occured while attempting to unlock flash memory.\n\nAborting firmware update "
                          "process.\n\nPlease turn the controller off, wait a few seconds, then turn it back on.");
}
// The sector mask is inserted on a line of its own between the two fixed parts. Its format comes
// from the caller, not from this function.
inline QString eraseSectorText(const QString& mask)
{
    return QStringLiteral("An error occured while attempting to erase flash memory.\nThe firmware file specifies a "
                          "sector that the controller considers invalid:\n")
           + mask
           + QStringLiteral("\n\nPlease turn the controller off, wait a few seconds, then turn it on and click OK to "
                            "abort the firmware update.");
}
inline QString writeErrorText()
{
    return QStringLiteral("An error occured while attempting to write new firmware to the controller\n\nYour "
                          "controller is in an undetermined state - it may or may not work after a power cycle\n\n"
                          "Recommended action is to attempt the update again");
}
inline QString noPortText()
{
    return QStringLiteral("Unable to communicate with controller.\n\nAborting firmware update process.");
}

// A simulator on a pty of its own, the link engine on its path and an
// updater whose boxes the driver answers.
class Rig {
public:
    // The construction order matters: the temporary directory must be valid before the simulator's
    // pty path can be built inside it. If either step fails, the constructor returns early,
    // updater stays null and ready() reports false. When the directory is invalid, startError
    // stays empty.
    Rig()
    {
        if (!dir.isValid())
            return;
        std::string error;
        if (!sim.start((dir.path() + QStringLiteral("/ttyFW")).toStdString(), &error)) {
            startError = QString::fromStdString(error);
            return;
        }
        // Presets register 256 (0x0100) to 6025. This is the register that versionReadFrame asks
        // for, and revisionReply's "6025" row reads the same value back from the bytes 17 89.
        sim.setReg(256, 6025);
        // The device is created first because the link keeps a pointer to it. The link is then
        // pointed at the path the simulator reports, not at the path that was requested.
        device = std::make_unique<Kestrovaine>();
        link = std::make_unique<KestrovaineCom>(device.get());
        link->setCurrentPortName(QString::fromStdString(sim.portPath()));
        parent = std::make_unique<QWidget>();
        // Held as a raw pointer. It is deleted with the parent widget, not by the Rig.
        updater = new FirmwareUpdater(parent.get(), link.get(), device.get());
        updater->setModalRunner(driver.runner());
    }

    // The updater goes first, while the link and device it was given still exist. The link goes
    // next, before the device it points to. The simulator stops last, so its pty outlives every
    // object that may hold the port.
    ~Rig()
    {
        parent.reset();   // the updater goes with it
        link.reset();
        device.reset();
        sim.stop();
    }

    bool ready() const { return updater != nullptr; }

    // Runs the simulator's text commands; false names the first that failed.
    QString command(const QStringList& commands)
    {
        // Stops at the first command whose answer is not "ok" and does not run the rest. An empty
        // list, or one where every command succeeds, returns an empty string.
        for (const QString& c : commands) {
            const std::string answer = sim.command(c.toStdString());
            if (answer != "ok")
                return c + QStringLiteral(": ") + QString::fromStdString(answer);
        }
        return QString();
    }

    // Rules "fragment|button" for the boxes, first match wins.
    void answer(const QStringList& rules)
    {
        for (const QString& rule : rules) {
            // lastIndexOf lets a fragment contain '|'. A rule with no '|' gives -1, so left(-1)
            // and mid(0) both return the whole rule, which then serves as both the fragment and
            // the button.
            const int bar = rule.lastIndexOf(QLatin1Char('|'));
            driver.answer(rule.left(bar), rule.mid(bar + 1));
        }
    }

    // The simulator's flash over the image's range.
    QByteArray flash(quint32 address, int length)
    {
        // Reads length bytes of the bootloader's flash starting at address and copies them into a
        // QByteArray.
        const std::vector<uint8_t> bytes = sim.bootloader().flash(address, size_t(length));
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }

    // Modbus writes to register 510 that the simulator saw.
    int bootEntryWrites() const
    {
        // Matches requests for slave 01 with Modbus function 0x10 (write multiple registers)
        // starting at register 0x01FE, which is 510. Each such request in the log counts once,
        // whatever the reply was.
        int n = 0;
        for (const ksim::LogEntry& e : sim.log()) {
            if (e.request.size() >= 4 && e.request[0] == 0x01 && e.request[1] == 0x10 && e.request[2] == 0x01
                && e.request[3] == 0xFE)
                ++n;
        }
        return n;
    }

    // Frames that reached the bootloader (noise left out).
    int bootloaderFrames() const
    {
        int n = 0;
        for (const ksim::LogEntry& e : sim.log()) {
            // rfind with position 0 only tests whether the note starts with "boot: ". Noise that
            // the bootloader dropped is logged with a note of its own and is left out of the
            // count.
            if (e.note.rfind("boot: ", 0) == 0 && e.note != "boot: noise dropped")
                ++n;
        }
        return n;
    }

    // Only the texts, in the order shown, for comparison with the expected-text helpers above.
    QStringList texts() const
    {
        QStringList out;
        for (const Box& b : driver.boxes)
            out << b.text;
        return out;
    }

    // Declared first so that it is constructed before the constructor builds the pty path inside
    // it, and destroyed after every other member.
    QTemporaryDir dir;
    ksim::Simulator sim;
    // Holds the simulator's start error. It stays empty when ready() is false only because the
    // temporary directory was invalid.
    QString startError;
    std::unique_ptr<Kestrovaine> device;
    std::unique_ptr<KestrovaineCom> link;
    std::unique_ptr<QWidget> parent;
    // Null until every construction step has succeeded, which is what ready() tests.
    FirmwareUpdater* updater = nullptr;
    BoxDriver driver;
};

} // namespace fwtest

#ifndef KV_XMLTESTSUPPORT_H
#define KV_XMLTESTSUPPORT_H

// Shared helpers of the parameter-file tests: building documents, reading
// back exported addresses, and running the translator's boxes headless.

#include <QAbstractButton>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

#include "kestrovaine.h"
#include "parameter.h"

namespace xmltest {

inline QByteArray document(const QByteArray& items, const QByteArray& root = "ArrayOfSerializableParameter")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n" + items + "</" + root + ">\n";
}

inline QByteArray item(int address, int value, const QByteArray& notes = "x")
{
    return "  <SerializableParameter>\n    <Address>" + QByteArray::number(address)
        + "</Address>\n    <Value>" + QByteArray::number(value) + "</Value>\n    <Notes>" + notes
        + "</Notes>\n  </SerializableParameter>\n";
}

// Documents a reading pass cannot read to its end, each with the start of
// the problem text that names it (columns "bytes" and "problem").
inline void malformedDocuments()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    const QByteArray good = item(4, 96) + item(5, 7);
    const QByteArray cut = document(good).left(document(good).size() - 60);
    QTest::newRow("cut short") << cut << QStringLiteral("Line %1: ").arg(cut.count('\n') + 1);
    QTest::newRow("mismatched tag")
        << document(good + "  <SerializableParameter><Address>6</Addres></SerializableParameter>\n")
        << QStringLiteral("Line 13: ");
    QTest::newRow("wrong root") << document(good, "ArrayOfParameter")
                                << QStringLiteral("Line 2: the root element is \"ArrayOfParameter\", not "
                                                  "\"ArrayOfSerializableParameter\".");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Line 1: ");
    QTest::newRow("not XML") << QByteArray("Address=4\nValue=96\n") << QStringLiteral("Line 1: ");
    QTest::newRow("element inside Address")
        << document(good + "  <SerializableParameter><Address><n>6</n></Address><Value>1</Value>"
                           "</SerializableParameter>\n")
        << QStringLiteral("Line 13: ");
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Addresses of the items of a document, in file order.
inline QList<int> addressesOf(const QByteArray& bytes)
{
    QList<int> addresses;
    static const QRegularExpression pattern(QStringLiteral("<Address>(-?\\d+)</Address>"));
    auto it = pattern.globalMatch(QString::fromUtf8(bytes));
    while (it.hasNext())
        addresses.append(it.next().captured(1).toInt());
    return addresses;
}

inline int raw(Kestrovaine& device, int address)
{
    return device.getParameter(address)->getRegisterValue();
}

// What a box showed.
struct BoxRecord
{
    QString title;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    bool hasParent = false;
};

inline QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Runs boxes headless: records each and clicks the button named by the next
// answer ("" or no answer left: the box is closed without a click, as with
// Escape on a box without an escape button).
struct BoxDriver
{
    QList<BoxRecord> seen;
    QStringList answers;
    // Extra inspection of a box before it is answered.
    std::function<void(QMessageBox*)> inspect;

    void operator()(QMessageBox* box)
    {
        BoxRecord record;
        record.title = box->windowTitle();
        record.text = box->text();
        record.informative = box->informativeText();
        record.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            record.buttons.append(plain(button->text()));
        if (box->defaultButton())
            record.defaultButton = plain(box->defaultButton()->text());
        record.hasParent = box->parentWidget() != nullptr;
        seen.append(record);
        if (inspect)
            inspect(box);

        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty())
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (plain(button->text()) == answer) {
                button->click();
                return;
            }
        }
        qWarning("BoxDriver: no button \"%s\"", qPrintable(answer));
    }
};

} // namespace xmltest

#endif // KV_XMLTESTSUPPORT_H

#include "aboutprogramwindow.h"

#include "kestrovaine_build.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

AboutProgramWindow::AboutProgramWindow(QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("About"));
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("Kestrovaine Suite"), this);
    name->setObjectName(QStringLiteral("nameLabel"));
    layout->addWidget(name);
    // An internal build is known by its commit, a released or beta build by its version.
    const bool internal = QLatin1String(BuildInfo::CHANNEL) == QLatin1String("INTERNAL");
    auto *version = new QLabel(QLatin1String(BuildInfo::CHANNEL) + QLatin1Char(' ')
                                   + QLatin1String(internal ? BuildInfo::COMMIT_HASH : BuildInfo::VERSION),
                               this);
    version->setObjectName(QStringLiteral("versionLabel"));
    layout->addWidget(version);
    auto *date = new QLabel(QStringLiteral("Built ") + QLatin1String(BuildInfo::BUILD_DATE), this);
    date->setObjectName(QStringLiteral("buildDateLabel"));
    layout->addWidget(date);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

/*
 * Registers each embedded Liberation font with the application on the first request for its
 * family. The family name is cached in a function-local static, so later calls neither register
 * nor look up again. When registration yields no family, the system's fixed-pitch or general
 * family is used instead.
 */
#include "graphfonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

// Counts attempts, failed ones included, because it is raised before addApplicationFont runs.
int registrations = 0;

// First family that registering the resource yields; empty when none.
QString registerFamily(const QString& resource)
{
    ++registrations;
    const int id = QFontDatabase::addApplicationFont(resource);
    if (id < 0)
        return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QString orFallback(const QString& family, QFontDatabase::SystemFont fallback)
{
    return family.isEmpty() ? QFontDatabase::systemFont(fallback).family() : family;
}

} // namespace

namespace GraphFonts {

QString monospaceFamily()
{
    static const QString family = orFallback(
        registerFamily(QStringLiteral(":/fonts/LiberationMono-Regular.ttf")), QFontDatabase::FixedFont);
    return family;
}

QString sansFamily()
{
    static const QString family = orFallback(
        registerFamily(QStringLiteral(":/fonts/LiberationSans-Regular.ttf")), QFontDatabase::GeneralFont);
    return family;
}

int registrationCount()
{
    return registrations;
}

} // namespace GraphFonts

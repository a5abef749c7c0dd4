// A versions manifest from the update server, read as the update check reads
// it. An accepted manifest must carry a version the check can compare, and
// only http or https addresses may ever reach the browser. The same bytes are
// also tried as a version (compared with a fixed release) and as an address.

#include <QString>
#include <QUrl>

#include "fuzzsupport.h"
#include "updatechecker.h"

using FuzzSupport::require;

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

void checkVersion(const QString& version)
{
    if (!UpdateChecker::isValidVersion(version))
        return;
    static const QString release = QStringLiteral("2.1.0");
    require(UpdateChecker::compareVersions(version, version) == 0, "a version equals itself");
    require(sign(UpdateChecker::compareVersions(version, release))
                == -sign(UpdateChecker::compareVersions(release, version)),
            "version order is antisymmetric");
}

void checkAddress(const QString& text)
{
    const QUrl address(text, QUrl::StrictMode);
    if (!UpdateChecker::isSafeBrowserUrl(address))
        return;
    const QString scheme = address.scheme().toLower();
    require(scheme == QLatin1String("http") || scheme == QLatin1String("https"), "only web addresses are opened");
    require(!address.host().isEmpty(), "an opened address has a host");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<int>(size));
    UpdateChecker::Manifest manifest;
    QString error;
    if (UpdateChecker::readManifest(json, &manifest, &error)) {
        require(error.isEmpty(), "an accepted manifest leaves no error");
        require(json.size() <= UpdateChecker::MAX_MANIFEST_BYTES, "an oversized manifest is refused");
        require(UpdateChecker::isValidVersion(manifest.latestVersion), "an accepted manifest has a valid version");
        require(manifest.latestVersion == manifest.latestVersion.trimmed(), "the version is trimmed");
        require(manifest.hasMandatory || !manifest.mandatory, "mandatory only when the manifest says so");
        checkVersion(manifest.latestVersion);
        checkAddress(manifest.openUrl);
        checkAddress(manifest.downloadUrl);
    } else {
        require(!error.isEmpty(), "a refused manifest says why");
        require(manifest.latestVersion.isEmpty() && manifest.openUrl.isEmpty() && manifest.downloadUrl.isEmpty()
                    && manifest.changelog.isEmpty() && !manifest.hasMandatory,
                "a refused manifest yields nothing");
    }
    const QString text = QString::fromUtf8(json);
    checkVersion(text);
    checkAddress(text);
    return 0;
}

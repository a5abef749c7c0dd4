#ifndef KV_PARAMETERLIBRARY_H
#define KV_PARAMETERLIBRARY_H

#include <QMap>
#include <QObject>
#include <QString>

class ParameterDefinition;

// The register dictionary read from one JSON document (normally a compiled-in
// resource such as ":/BOD.json"). The document is read once, in the
// constructor; the first error leaves the library empty and not parsed.
class ParameterLibrary : public QObject
{
    Q_OBJECT

public:
    explicit ParameterLibrary(QString path, QObject* parent = nullptr);
    ~ParameterLibrary() override;

    // Copy of the address-to-definition map; empty after a failed read.
    QMap<int, ParameterDefinition*> getAllDefinitions() const;
    // The definition of an address, or the read-only placeholder ("invalid")
    // for an unknown address or an unparsed library. Never null.
    ParameterDefinition* getParameterDefinition(int address) const;
    bool isParsed() const;

private:
    void parseJSON();
    void abortParse(char const* message);

    QString m_path;
    bool m_parsed;
    QMap<int, ParameterDefinition*> m_definitions;
    ParameterDefinition* m_placeholder;
};

#endif // KV_PARAMETERLIBRARY_H

#include "parametertext.h"

#include "parameter.h"

namespace ParameterText {

QString marks(const Parameter* parameter)
{
    QString text;
    if (!parameter)
        return text;
    if (parameter->getLevel() == 3)
        text.prepend(QStringLiteral("³"));
    if (parameter->getType() == ParameterDefinition::TypeDependent)
        text.prepend(QStringLiteral("†"));
    return text;
}

QString bitName(const QString& registerName, int bit, const QString& bitText)
{
    return registerName + QLatin1Char('[') + QStringLiteral("%1").arg(bit, 2, 10, QLatin1Char('0'))
           + QStringLiteral("]: ") + bitText;
}

QString addressText(int address)
{
    return QStringLiteral("Addr: ") + QString::number(address);
}

} // namespace ParameterText

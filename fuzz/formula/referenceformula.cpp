/*
 * A second, simpler parser that builds FormulaNode trees for formula texts. referenceParse removes
 * whitespace and one pair of parentheses around the whole text, then cuts the text into operand
 * tokens: signed numbers, parenthesized groups and p[n] references. It splits at the last + or -,
 * or else at the last other operator, and parses both halves recursively. A text with no operator
 * becomes a number, a register node or a parse of its group; text it cannot read gives nullptr.
 */
#include "referenceformula.h"

#include <QRegularExpression>
#include <QStringList>

#include "formulaparser.h"

namespace {

// The reference uses the parser's own operator table and nothing else of it.
int operationOf(QChar c)
{
    // A character whose code is OpNone counts as neither a weak nor a strong operator.
    return FormulaNodeMathOp::charToOp(c.toLatin1());
}

bool isWeakOperator(QChar c)
{
    const int op = operationOf(c);
    return op == FormulaNodeMathOp::OpAdd || op == FormulaNodeMathOp::OpSubtract;
}

bool isStrongOperator(QChar c)
{
    return operationOf(c) != FormulaNodeMathOp::OpNone && !isWeakOperator(c);
}

// Walks forward from the '(' at index, counting depth, to its matching ')': "(1+(2))*3" at 0 gives
// "(1+(2))". With no match it returns the rest of the text.
QString capture(const QString& text, int index)
{
    int depth = 1;
    for (int i = index + 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('('))
            ++depth;
        else if (text.at(i) == QLatin1Char(')'))
            --depth;
        if (depth == 0)
            return text.mid(index, i - index + 1);
    }
    return text.mid(index);
}

} // namespace

FormulaNode* referenceParse(const QMap<int, Parameter*>& parameters, QString text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // The sign is only read at an operand's start, so "2*-3" gives tokens "2" and "-3".
    static const QRegularExpression number(QStringLiteral("(\\+|\\-)?\\d+(\\.\\d+)?"));
    static const QRegularExpression group(QStringLiteral("\\(.*\\)"));
    static const QRegularExpression reference(QStringLiteral("p\\[\\d{1,4}\\]"));
    static const QRegularExpression digits(QStringLiteral("\\d{1,4}"));
    const auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;

    text.remove(whitespace);
    // Only a '(' that closes at the very end is stripped, so "(1)+(2)" keeps both groups.
    if (text.startsWith(QLatin1Char('(')) && capture(text, 0) == text)
        text = text.mid(1, text.size() - 2);

    QStringList tokens;
    QList<int> operatorPositions;
    int pos = 0;
    while (pos < text.size()) {
        QString token;
        QRegularExpressionMatch m = number.match(text, pos, QRegularExpression::NormalMatch, anchored);
        if (m.hasMatch())
            token = m.captured(0);
        else if (group.match(text, pos, QRegularExpression::NormalMatch, anchored).hasMatch())
            token = capture(text, pos);
        else if ((m = reference.match(text, pos, QRegularExpression::NormalMatch, anchored)).hasMatch())
            token = m.captured(0);
        else
            return nullptr;
        tokens.append(token);
        pos += token.size();
        // The character after each token is recorded as an operator position whatever it is; only
        // the split below tests it.
        if (pos < text.size()) {
            operatorPositions.append(pos);
            ++pos;
        }
    }

    if (operatorPositions.isEmpty()) {
        const QString token = tokens.isEmpty() ? QString() : tokens.first();
        // A group left open, such as "(p[1]", fails the closing test and falls to the unanchored
        // matches below, which can still find a reference or a number inside it.
        if (!token.isEmpty() && token.startsWith(QLatin1Char('(')) && capture(token, 0) == token
            && token.endsWith(QLatin1Char(')')))
            return referenceParse(parameters, token);
        if (reference.match(token).hasMatch()) {
            Parameter* parameter = parameters.value(digits.match(token).captured(0).toInt(), nullptr);
            return parameter ? new FormulaNodeVar(parameter) : nullptr;
        }
        if (number.match(token).hasMatch()) {
            bool ok = false;
            // A match found inside other text, such as "(5", does not convert and gives 0.
            const double value = token.toDouble(&ok);
            return new FormulaNodeNum(ok ? value : 0.0);
        }
        return nullptr;
    }

    // The last + or - splits first, so "1-2-3" becomes (1-2)-3 and "1+2*3" splits at the '+'.
    int split = -1;
    for (int i = operatorPositions.size() - 1; i >= 0 && split < 0; --i)
        if (isWeakOperator(text.at(operatorPositions.at(i))))
            split = operatorPositions.at(i);
    for (int i = operatorPositions.size() - 1; i >= 0 && split < 0; --i)
        if (isStrongOperator(text.at(operatorPositions.at(i))))
            split = operatorPositions.at(i);
    if (split < 0)
        return nullptr;

    FormulaNode* left = referenceParse(parameters, text.left(split));
    FormulaNode* right = referenceParse(parameters, text.mid(split + 1));
    if (!left || !right) {
        delete left;
        delete right;
        return nullptr;
    }
    return new FormulaNodeMathOp(text.at(split).toLatin1(), left, right);
}

#include "formulaparser.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <QCoreApplication>
#include <QDebug>

#include "constants.h"
#include "kvnumeric.h"
#include "parameter.h"

namespace {

void printLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool isStrongOperator(QChar c)
{
    const char ch = c.toLatin1();
    return ch == MULTIPLICATION_CHAR || ch == DIVISION_CHAR || ch == MODULO_CHAR
        || ch == IS_LESS_THAN_CHAR || ch == IS_GREATER_THAN_CHAR || ch == BIT_CHECK_CHAR;
}

bool isWeakOperator(QChar c)
{
    const char ch = c.toLatin1();
    return ch == ADDITION_CHAR || ch == SUBTRACTION_CHAR;
}

} // namespace

// ---------------------------------------------------------------------------
// FormulaNode
// ---------------------------------------------------------------------------

FormulaNode::FormulaNode(QObject* parent) : QObject(parent) {}

FormulaNode::~FormulaNode() = default;

// ---------------------------------------------------------------------------
// FormulaNodeMathOp
// ---------------------------------------------------------------------------

FormulaNodeMathOp::FormulaNodeMathOp(char op, FormulaNode* left, FormulaNode* right)
    : m_left(left), m_right(right), m_operation(charToOp(op))
{
}

FormulaNodeMathOp::~FormulaNodeMathOp()
{
    delete m_left;
    delete m_right;
}

int FormulaNodeMathOp::charToOp(char op)
{
    switch (op) {
    case ADDITION_CHAR:
        return OpAdd;
    case SUBTRACTION_CHAR:
        return OpSubtract;
    case MULTIPLICATION_CHAR:
        return OpMultiply;
    case DIVISION_CHAR:
        return OpDivide;
    case MODULO_CHAR:
        return OpModulo;
    case IS_LESS_THAN_CHAR:
        return OpLessThan;
    case IS_GREATER_THAN_CHAR:
        return OpGreaterThan;
    case BIT_CHECK_CHAR:
        return OpBitCheck;
    default:
        return OpNone;
    }
}

double FormulaNodeMathOp::evaluate()
{
    // Left operand first, then right.
    const double l = m_left ? m_left->evaluate() : 0.0;
    const double r = m_right ? m_right->evaluate() : 0.0;

    switch (m_operation) {
    case OpAdd:
        return l + r;
    case OpSubtract:
        return l - r;
    case OpMultiply:
        return l * r;
    case OpDivide:
        return l / r;
    case OpModulo: {
        const int li = KvNumeric::truncToInt(l);
        const int ri = KvNumeric::truncToInt(r);
        if (ri == 0)
            return std::numeric_limits<double>::quiet_NaN();
        if (ri == -1)
            return 0.0;   // also keeps INT_MIN % -1 from overflowing
        return static_cast<double>(li % ri);
    }
    case OpLessThan:
        return l < r ? 1.0 : 0.0;
    case OpGreaterThan:
        return l > r ? 1.0 : 0.0;
    case OpBitCheck: {
        const auto value = static_cast<std::uint32_t>(KvNumeric::truncToInt(l));
        const int bit = ((KvNumeric::truncToInt(r) % 32) + 32) % 32;
        return ((value >> bit) & 1u) ? 1.0 : 0.0;
    }
    default:
        qDebug() << "unknown math operation called";
        QCoreApplication::quit();
        return 0.0;
    }
}

int FormulaNodeMathOp::getNodeType()
{
    return 0;
}

void FormulaNodeMathOp::attachParameterChangedSignals()
{
    if (m_left)
        m_left->attachParameterChangedSignals();
    if (m_right)
        m_right->attachParameterChangedSignals();
    if (m_left)
        connect(m_left, &FormulaNode::formulaParameterChanged, this,
                &FormulaNode::formulaParameterChanged, Qt::UniqueConnection);
    if (m_right)
        connect(m_right, &FormulaNode::formulaParameterChanged, this,
                &FormulaNode::formulaParameterChanged, Qt::UniqueConnection);
}

FormulaNode* FormulaNodeMathOp::getLeft() const { return m_left; }
FormulaNode* FormulaNodeMathOp::getRight() const { return m_right; }
int FormulaNodeMathOp::getOperation() const { return m_operation; }

// ---------------------------------------------------------------------------
// FormulaNodeNum
// ---------------------------------------------------------------------------

FormulaNodeNum::FormulaNodeNum(double value) : m_value(value) {}

FormulaNodeNum::~FormulaNodeNum() = default;

double FormulaNodeNum::evaluate()
{
    return m_value;
}

int FormulaNodeNum::getNodeType()
{
    return 1;
}

void FormulaNodeNum::attachParameterChangedSignals() {}

// ---------------------------------------------------------------------------
// FormulaNodeVar
// ---------------------------------------------------------------------------

FormulaNodeVar::FormulaNodeVar(Parameter* parameter) : m_parameter(parameter) {}

FormulaNodeVar::~FormulaNodeVar() = default;

double FormulaNodeVar::evaluate()
{
    // A register that is gone has no value.
    return m_parameter ? m_parameter->getValue() : -1.0;
}

int FormulaNodeVar::getNodeType()
{
    return 2;
}

void FormulaNodeVar::attachParameterChangedSignals()
{
    if (m_parameter)
        connect(m_parameter.data(), &Parameter::displayChanged, this,
                &FormulaNode::formulaParameterChanged, Qt::UniqueConnection);
}

Parameter* FormulaNodeVar::getParameter() const
{
    return m_parameter.data();
}

// ---------------------------------------------------------------------------
// Formula
// ---------------------------------------------------------------------------

Formula::Formula(FormulaNode* root, QObject* parent)
    : QObject(parent), m_root(root), m_isNaN(false)
{
    attachParameterChangedSignals();
}

Formula::~Formula()
{
    delete m_root;
}

void Formula::attachParameterChangedSignals()
{
    if (!m_root)
        return;
    m_root->attachParameterChangedSignals();
    connect(m_root, &FormulaNode::formulaParameterChanged, this,
            &Formula::formulaParameterChanged, Qt::UniqueConnection);
}

double Formula::evaluate()
{
    return m_root ? m_root->evaluate() : 0.0;
}

double Formula::toDisplay(int raw)
{
    const double scale = evaluate();
    if (scale == 0.0 || std::isnan(scale)) {
        m_isNaN = true;
        return -1.0;
    }
    m_isNaN = false;
    return static_cast<double>(raw) / scale;
}

int Formula::toMemory(double value)
{
    return KvNumeric::roundHalfAwayToInt(evaluate() * value);
}

bool Formula::isNaN() const
{
    return m_isNaN;
}

FormulaNode* Formula::getRootTree() const
{
    return m_root;
}

// ---------------------------------------------------------------------------
// FormulaParser
// ---------------------------------------------------------------------------

FormulaParser::FormulaParser(QMap<int, Parameter*> parameters, QObject* parent)
    : QObject(parent),
      m_parameters(parameters),
      m_numberPattern(QStringLiteral("(\\+|\\-)?\\d+(\\.\\d+)?")),
      m_groupPattern(QStringLiteral("\\(.*\\)")),
      m_referencePattern(QStringLiteral("p\\[\\d{1,4}\\]"))
{
}

FormulaParser::~FormulaParser() = default;

bool FormulaParser::parseAllFormulas()
{
    for (auto it = m_parameters.constBegin(); it != m_parameters.constEnd(); ++it) {
        if (!parseSingleFormula(it.value()))
            return false;
    }
    return true;
}

bool FormulaParser::parseSingleFormula(Parameter* parameter)
{
    if (!parameter)
        return false;
    bool ok = true;

    Formula* scale = parseFormula(parameter->getScaleFormulaString());
    parameter->setScaleFormula(scale);
    ok = ok && scale;

    Formula* offset = parseFormula(parameter->getOffsetString());
    parameter->setOffsetFormula(offset);
    ok = ok && offset;

    const QString minText = parameter->getMinString();
    if (!minText.isEmpty()) {
        Formula* min = parseFormula(minText);
        parameter->setMinFormula(min);
        ok = ok && min;
    }

    const QString maxText = parameter->getMaxString();
    if (!maxText.isEmpty()) {
        Formula* max = parseFormula(maxText);
        parameter->setMaxFormula(max);
        ok = ok && max;
    }
    return ok;
}

Formula* FormulaParser::parseFormula(QString text)
{
    FormulaNode* root = parseOneFormulaString(QString(text));
    if (!root) {
        qDebug() << "Could not parse formula string: " << text;
        return nullptr;
    }
    return new Formula(root, nullptr);
}

QString FormulaParser::captureInsideOfParentheses(QString text, int index)
{
    int depth = 1;
    for (int i = index + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (depth == 0)
            return text.mid(index, i - index + 1);
    }
    return text.mid(index);
}

FormulaNode* FormulaParser::parseOneFormulaString(QString text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s*"));
    text.remove(whitespace);

    // One pair of parentheses around the whole text is dropped.
    if (text.startsWith(QLatin1Char('(')) && captureInsideOfParentheses(text, 0) == text)
        text = text.mid(1, text.size() - 2);

    // Tokens and the operator character after each of them.
    QStringList tokens;
    QList<int> operatorPositions;
    int pos = 0;
    while (pos < text.size()) {
        QString token;
        const auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;
        QRegularExpressionMatch m =
            m_numberPattern.match(text, pos, QRegularExpression::NormalMatch, anchored);
        if (m.hasMatch()) {
            token = m.captured(0);
        } else if (m_groupPattern.match(text, pos, QRegularExpression::NormalMatch, anchored)
                       .hasMatch()) {
            token = captureInsideOfParentheses(text, pos);
        } else {
            m = m_referencePattern.match(text, pos, QRegularExpression::NormalMatch, anchored);
            if (m.hasMatch()) {
                token = m.captured(0);
            } else {
                qDebug() << "Failed to match formula string with either op, num or param: ";
                qDebug() << text << " at index " << pos;
                return nullptr;
            }
        }
        tokens.append(token);
        pos += token.size();
        if (pos < text.size()) {
            operatorPositions.append(pos);
            ++pos;
        }
    }

    if (operatorPositions.isEmpty()) {
        const QString token = tokens.isEmpty() ? QString() : tokens.first();

        // A group still wrapped in parentheses, such as the inner group of
        // "((1+2))", is parsed on its own.
        if (!token.isEmpty() && token.startsWith(QLatin1Char('('))
            && captureInsideOfParentheses(token, 0) == token && token.endsWith(QLatin1Char(')')))
            return parseOneFormulaString(token);

        if (m_referencePattern.match(token).hasMatch()) {
            static const QRegularExpression digits(QStringLiteral("\\d{1,4}"));
            const int address = digits.match(token).captured(0).toInt();
            Parameter* parameter = m_parameters.value(address, nullptr);
            if (!parameter) {
                qDebug() << "Formula refers to a register that is not in the dictionary: "
                         << token;
                return nullptr;
            }
            return new FormulaNodeVar(parameter);
        }
        if (m_numberPattern.match(token).hasMatch()) {
            bool ok = false;
            const double value = token.toDouble(&ok);
            return new FormulaNodeNum(ok ? value : 0.0);
        }
        qDebug() << "Could not match parameter address or num literal: " << token;
        return nullptr;
    }

    // Split at the rightmost weak operator, else the rightmost strong one:
    // both levels associate to the left.
    int split = -1;
    for (int i = operatorPositions.size() - 1; i >= 0 && split < 0; --i)
        if (isWeakOperator(text.at(operatorPositions.at(i))))
            split = operatorPositions.at(i);
    for (int i = operatorPositions.size() - 1; i >= 0 && split < 0; --i)
        if (isStrongOperator(text.at(operatorPositions.at(i))))
            split = operatorPositions.at(i);
    if (split < 0) {
        printLine("Could not find operator in formula string");
        return nullptr;
    }

    FormulaNode* left = parseOneFormulaString(text.left(split));
    FormulaNode* right = parseOneFormulaString(text.mid(split + 1));
    if (!left || !right) {
        delete left;
        delete right;
        printLine("Could not parse left or right side of root");
        return nullptr;
    }
    return new FormulaNodeMathOp(text.at(split).toLatin1(), left, right);
}

// Meta-object code kept in this object file, so that users of this class
// link only what it needs.
#include "moc_formulaparser.cpp"

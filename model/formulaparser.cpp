/*
 * Turns formula texts into node trees and evaluates them. FormulaParser strips whitespace and
 * parses each text in one pass over a stack of parenthesis levels, building operator, number and
 * register-reference nodes, then wraps the root in a Formula that owns it. Evaluation recurses
 * from the root; reference nodes read their register's value, or what a FormulaReferenceOverride
 * installed for its lifetime answers. Each node forwards its register's displayChanged up the
 * tree, so the Formula emits formulaParameterChanged when any register it references changes.
 * parseSingleFormula fills a parameter's scale, offset and optional min and max formulas.
 */
#include "formulaparser.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QDebug>

#include "constants.h"
#include "kvnumeric.h"
#include "parameter.h"

namespace {

// Writes to stdout, past Qt's message handler that the qDebug lines go through, and flushes at
// once.
void printLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A character outside Latin-1 turns into 0 through toLatin1 and so matches none of the operators.
bool isStrongOperator(QChar c)
{
    const char ch = c.toLatin1();
    return ch == MULTIPLICATION_CHAR || ch == DIVISION_CHAR || ch == MODULO_CHAR
        || ch == IS_LESS_THAN_CHAR || ch == IS_GREATER_THAN_CHAR || ch == BIT_CHECK_CHAR;
}

// '+' and '-' bind looser than the operators above; the parser makes both levels associate to the
// left.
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

// Owns both children, so deleting the root deletes the whole tree; the parser's combine clears its
// own copies once it hands them over.
FormulaNodeMathOp::~FormulaNodeMathOp()
{
    delete m_left;
    delete m_right;
}

// An unknown character yields OpNone, which evaluate() reports and answers by asking the
// application to quit.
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
        // Plain double division: 1/0 gives inf and 0/0 gives NaN.
        return l / r;
    case OpModulo: {
        // Both operands go through KvNumeric::truncToInt before the integer remainder, whose sign
        // follows the left operand as in C++.
        const int li = KvNumeric::truncToInt(l);
        const int ri = KvNumeric::truncToInt(r);
        // A zero divisor gives NaN instead of an integer division by zero.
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
        // The left operand's bits are read as unsigned 32 bits, so -1 has every bit set.
        const auto value = static_cast<std::uint32_t>(KvNumeric::truncToInt(l));
        // The bit index wraps into 0..31 even when negative: r=33 tests bit 1, r=-1 tests bit 31.
        const int bit = ((KvNumeric::truncToInt(r) % 32) + 32) % 32;
        return ((value >> bit) & 1u) ? 1.0 : 0.0;
    }
    default:
        qDebug() << "unknown math operation called";
        // quit() only asks the event loop to exit, so evaluation still returns 0 here.
        QCoreApplication::quit();
        return 0.0;
    }
}

// Node kinds: 0 for an operator, 1 for a number, 2 for a register reference.
int FormulaNodeMathOp::getNodeType()
{
    return 0;
}

// Wires the children first, then forwards their signal to this node; UniqueConnection keeps a
// repeated call from connecting twice.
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

// A constant depends on no register, so there is nothing to connect.
void FormulaNodeNum::attachParameterChangedSignals() {}

// ---------------------------------------------------------------------------
// FormulaNodeVar
// ---------------------------------------------------------------------------

FormulaNodeVar::FormulaNodeVar(Parameter* parameter) : m_parameter(parameter) {}

FormulaNodeVar::~FormulaNodeVar() = default;

namespace {

// A function-local static holds one override for the whole program; it is empty by default, so
// references read the register's own value.
std::function<double(const Parameter*)>& referenceOverride()
{
    static std::function<double(const Parameter*)> valueOf;
    return valueOf;
}

} // namespace

// Saves the override in force and installs the new one; the destructor puts the saved one back, so
// overrides nest when these objects are destroyed in reverse order of creation.
FormulaReferenceOverride::FormulaReferenceOverride(std::function<double(const Parameter*)> valueOf)
    : m_previous(std::move(referenceOverride()))
{
    referenceOverride() = std::move(valueOf);
}

FormulaReferenceOverride::~FormulaReferenceOverride()
{
    referenceOverride() = std::move(m_previous);
}

double FormulaReferenceOverride::referenceValue(const Parameter* parameter)
{
    // A register that is gone has no value.
    if (!parameter)
        return -1.0;
    const std::function<double(const Parameter*)>& valueOf = referenceOverride();
    // While an override is installed it answers for every register; otherwise the register's
    // getValue() does.
    return valueOf ? valueOf(parameter) : parameter->getValue();
}

double FormulaNodeVar::evaluate()
{
    // data() is null for a register that is gone, which referenceValue answers with -1.
    return FormulaReferenceOverride::referenceValue(m_parameter.data());
}

int FormulaNodeVar::getNodeType()
{
    return 2;
}

void FormulaNodeVar::attachParameterChangedSignals()
{
    // Only the register's displayChanged triggers formulaParameterChanged; valueChanged alone does
    // not.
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
    // Wired at construction, so a Formula follows its registers from the start.
    attachParameterChangedSignals();
}

// Deleting the root deletes the whole tree, since operator nodes delete their children.
Formula::~Formula()
{
    delete m_root;
}

// Does nothing for a null root; otherwise wires the tree and forwards the root's signal, so a
// change at any depth reaches this Formula.
void Formula::attachParameterChangedSignals()
{
    if (!m_root)
        return;
    m_root->attachParameterChangedSignals();
    connect(m_root, &FormulaNode::formulaParameterChanged, this,
            &Formula::formulaParameterChanged, Qt::UniqueConnection);
}

// A null root evaluates to 0.
double Formula::evaluate()
{
    return m_root ? m_root->evaluate() : 0.0;
}

// A scale of 0 or NaN sets the flag and returns -1; otherwise raw is divided by scale, so raw 250
// with scale 10 gives 25. The flag reflects only the last call.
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

// The inverse of toDisplay: value times scale, rounded through roundHalfAwayToInt, so 2.5 with
// scale 10 gives 25.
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

namespace {

// The whitespace the formula language ignores: space, tab, line feed,
// vertical tab, form feed, carriage return.
bool isFormulaSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Length of the number (an optional sign, digits, an optional '.' and digits)
// that starts at pos, or 0.
int numberLength(const QString& text, int pos, int end)
{
    int i = pos;
    // A leading sign belongs to the number, so "-3" in operand position is one literal; after an
    // operand, '-' is taken as an operator instead.
    if (i < end && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const int digitsStart = i;
    while (i < end && isAsciiDigit(text.at(i)))
        ++i;
    if (i == digitsStart)
        return 0;
    // A '.' counts only when a digit follows: "3." reads as 3 and leaves the '.' to the operator
    // check, which rejects it; ".5" is no number at all.
    if (i + 1 < end && text.at(i) == QLatin1Char('.') && isAsciiDigit(text.at(i + 1))) {
        i += 2;
        while (i < end && isAsciiDigit(text.at(i)))
            ++i;
    }
    return i - pos;
}

// Length of the reference p[N] (one to four digits) that starts at pos, or 0;
// the address goes to *address.
int referenceLength(const QString& text, int pos, int end, int* address)
{
    // At least four characters must remain for "p[N]"; a reference of five or more digits stops
    // after the fourth, finds no ']' and returns 0.
    if (pos + 3 >= end || text.at(pos) != QLatin1Char('p') || text.at(pos + 1) != QLatin1Char('['))
        return 0;
    int i = pos + 2;
    int value = 0;
    while (i < end && i - (pos + 2) < 4 && isAsciiDigit(text.at(i))) {
        // The digits accumulate in decimal, so "p[0070]" gives address 70.
        value = value * 10 + (text.at(i).unicode() - u'0');
        ++i;
    }
    if (i == pos + 2 || i >= end || text.at(i) != QLatin1Char(']'))
        return 0;
    *address = value;
    return i + 1 - pos;
}

// A node under construction and the height of its tree.
struct Built
{
    FormulaNode* node = nullptr;
    int height = 0;
};

// One parenthesis level of the text being parsed. Both operator levels
// associate to the left, so a level needs only the sum so far (waiting for
// its '+'/'-' right operand) and the product so far (waiting for its
// '*', '/', '%', '<', '>' or 'b' right operand).
struct Level
{
    int start = 0;    // first character inside the level
    int end = 0;      // one past its last character
    int resume = 0;   // where the enclosing level goes on after this one
    // sum and sumOp hold the left side of a pending '+' or '-', product and productOp the left
    // side of a pending tighter operator; an op of 0 means nothing is pending.
    Built sum;
    char sumOp = 0;
    Built product;
    char productOp = 0;
    // Set by any operator; it only picks the extra message when the level ends where an operand
    // was due.
    bool hadOperator = false;
};

} // namespace

FormulaParser::FormulaParser(QMap<int, Parameter*> parameters, QObject* parent)
    : QObject(parent), m_parameters(parameters)
{
}

FormulaParser::~FormulaParser() = default;

bool FormulaParser::parseAllFormulas()
{
    // Registers are visited in the QMap's address order, and the loop stops at the first register
    // whose formulas fail, leaving later ones unparsed.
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
    // Each result is handed to the register even when null, and parsing goes on with the other
    // formulas, so every failure is reported.
    parameter->setScaleFormula(scale);
    ok = ok && scale;

    Formula* offset = parseFormula(parameter->getOffsetString());
    parameter->setOffsetFormula(offset);
    ok = ok && offset;

    const QString minText = parameter->getMinString();
    // Min and max are optional: an empty text leaves the register's formula untouched.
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
    // Returns null with a message when the text does not parse; the Formula made has no QObject
    // parent.
    FormulaNode* root = parseOneFormulaString(QString(text));
    if (!root) {
        qDebug() << "Could not parse formula string: " << text;
        return nullptr;
    }
    return new Formula(root, nullptr);
}

// Returns the text from the '(' at index through its matching ')', both included, or the rest of
// the text when none matches: ("a(b(c))d", 1) gives "(b(c))".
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

QString FormulaParser::withoutWhitespace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isFormulaSpace(c))
            out.append(c);
    }
    return out;
}

QList<int> FormulaParser::referencedAddresses(const QString& formula)
{
    // Whitespace counts for nothing, also inside "p [ 70 ]".
    const QString text = withoutWhitespace(formula);
    QList<int> addresses;
    for (int i = 0; i < text.size(); ++i) {
        int address = 0;
        const int length = referenceLength(text, i, text.size(), &address);
        if (length > 0) {
            addresses.append(address);
            // Skips past the reference so its digits are not scanned again; addresses are listed
            // whether or not any register has them, since no dictionary is consulted here.
            i += length - 1;
        }
    }
    return addresses;
}

// One pass over the text: operands are pushed onto the current parenthesis
// level, and each operator folds what its precedence closes. The tree is the
// one of the two-level, left-associative grammar: '+' and '-' split at the
// rightmost of them, else the rightmost tighter operator splits.
FormulaNode* FormulaParser::parseOneFormulaString(QString text)
{
    // Whitespace goes first, so "p [ 70 ]" parses as a reference and "1 2" reads as 12.
    const QString t = withoutWhitespace(text);
    const int n = t.size();

    // The closing partner of every '(' (-1 for one left open).
    QVector<int> partner(n, -1);
    {
        QVector<int> open;
        for (int i = 0; i < n; ++i) {
            if (t.at(i) == QLatin1Char('('))
                open.append(i);
            else if (t.at(i) == QLatin1Char(')') && !open.isEmpty())
                partner[open.takeLast()] = i;
        }
    }

    // One Level per open parenthesis, innermost at the back; only the back one is worked on.
    std::vector<Level> levels;
    // Deletes the partial trees of every open level; each error path returns through it.
    auto fail = [&levels]() -> FormulaNode* {
        for (Level& level : levels) {
            delete level.sum.node;
            delete level.product.node;
        }
        return nullptr;
    };
    // Opens the level [start, end); parentheses around all of it are dropped.
    auto openLevel = [&](int start, int end, int resume) {
        // Only parentheses around the whole level are dropped: "((1+2))" opens as 1+2, while
        // "(1)+(2)" stays whole because its first '(' closes at index 2.
        while (start < end && t.at(start) == QLatin1Char('(') && partner.at(start) == end - 1) {
            ++start;
            --end;
        }
        Level level;
        level.start = start;
        level.end = end;
        level.resume = resume;
        levels.push_back(level);
    };
    auto combine = [](char op, Built& left, Built& right, Built* out) -> bool {
        // Height counts operator nodes only and is checked as the tree grows, so a formula deeper
        // than MAX_FORMULA_DEPTH fails before evaluate() or the destructors recurse through it.
        const int height = 1 + std::max(left.height, right.height);
        if (height > MAX_FORMULA_DEPTH) {
            qDebug() << "Formula nests too deeply: more than" << MAX_FORMULA_DEPTH << "levels";
            return false;
        }
        out->node = new FormulaNodeMathOp(op, left.node, right.node);
        out->height = height;
        // The children now belong to the new node; clearing the inputs keeps fail() from deleting
        // them a second time.
        left = Built();
        right = Built();
        return true;
    };
    // Adds an operand to the level: it closes a pending tighter operator.
    auto addOperand = [&](Level& level, Built operand) -> bool {
        // With no tighter operator pending the operand becomes the product; a pending one combines
        // at once, which makes 8/4/2 read as (8/4)/2.
        if (!level.productOp) {
            level.product = operand;
            return true;
        }
        Built result;
        if (!combine(level.productOp, level.product, operand, &result)) {
            // The operand is not yet held by any level, so it is deleted here.
            delete operand.node;
            return false;
        }
        level.product = result;
        level.productOp = 0;
        return true;
    };
    // Folds the product into the sum; the level's value is then in sum.
    auto foldSum = [&](Level& level) -> bool {
        // Runs at each '+' or '-' and at the level's end: 1-2-3 folds to (1-2)-3, and in 1+2*3 the
        // 2*3 stays in product until the end, giving 1+(2*3).
        if (!level.sumOp) {
            level.sum = level.product;
            level.product = Built();
            return true;
        }
        Built result;
        if (!combine(level.sumOp, level.sum, level.product, &result))
            return false;
        level.sum = result;
        level.sumOp = 0;
        return true;
    };

    // The outermost level's resume of n is never used, since popping that level returns the tree.
    openLevel(0, n, n);
    int pos = levels.back().start;
    // The loop alternates strictly between expecting an operand and expecting an operator.
    bool expectOperand = true;
    for (;;) {
        // The reference is taken again each round because openLevel and pop_back change the
        // vector, and push_back may move its elements.
        Level& level = levels.back();
        if (expectOperand) {
            // The level ended where an operand was due: an empty text, "()" or a trailing operator
            // such as "1+".
            if (pos >= level.end) {
                qDebug() << "Could not match parameter address or num literal: " << QString();
                if (level.hadOperator)
                    printLine("Could not parse left or right side of root");
                return fail();
            }
            Built operand;
            int length = numberLength(t, pos, level.end);
            int address = 0;
            if (length > 0) {
                bool ok = false;
                const double value = t.mid(pos, length).toDouble(&ok);
                operand.node = new FormulaNodeNum(ok ? value : 0.0);
            } else if (t.at(pos) == QLatin1Char('(')) {
                const int close = partner.at(pos);
                if (close >= 0) {
                    // The inside of the parentheses becomes its own level; when that level ends,
                    // its value is this level's operand and parsing resumes after the ')'.
                    openLevel(pos + 1, close, close + 1);
                    pos = levels.back().start;
                    continue;
                }
                // Left open: a lone '(' or one that starts the level is an
                // operand that reads as nothing; one further on is text that
                // no token matches.
                bool closesLater = false;
                for (int i = pos + 1; i < level.end && !closesLater; ++i)
                    closesLater = t.at(i) == QLatin1Char(')');
                if (pos == level.start || closesLater) {
                    qDebug() << "Could not match parameter address or num literal: "
                             << t.mid(pos, level.end - pos);
                } else {
                    qDebug() << "Failed to match formula string with either op, num or param: ";
                    qDebug() << t.mid(level.start, level.end - level.start) << " at index "
                             << pos - level.start;
                }
                return fail();
            } else if ((length = referenceLength(t, pos, level.end, &address)) > 0) {
                // An address missing from the map given at construction fails the whole formula.
                Parameter* parameter = m_parameters.value(address, nullptr);
                if (!parameter) {
                    qDebug() << "Formula refers to a register that is not in the dictionary: "
                             << t.mid(pos, length);
                    return fail();
                }
                operand.node = new FormulaNodeVar(parameter);
            } else {
                qDebug() << "Failed to match formula string with either op, num or param: ";
                qDebug() << t.mid(level.start, level.end - level.start) << " at index "
                         << pos - level.start;
                return fail();
            }
            if (!addOperand(level, operand))
                return fail();
            pos += length;
            expectOperand = false;
            continue;
        }

        // The level ends: the pending sum closes, the level is popped and its value enters the
        // enclosing level as an operand, where it can close a pending tighter operator, so 2*(3+4)
        // multiplies by the whole sum.
        if (pos >= level.end) {
            if (!foldSum(level))
                return fail();
            Built value = level.sum;
            level.sum = Built();
            const int resume = level.resume;
            levels.pop_back();
            // Popping the last level leaves its value as the tree's root, handed to the caller.
            if (levels.empty())
                return value.node;
            if (!addOperand(levels.back(), value))
                return fail();
            pos = resume;
            continue;
        }

        const QChar c = t.at(pos);
        // A '+' or '-' first folds everything before it into the sum, so in 1*2-3 the root is '-'.
        if (isWeakOperator(c)) {
            if (!foldSum(level))
                return fail();
            level.sumOp = c.toLatin1();
        } else if (isStrongOperator(c)) {
            // A tighter operator only waits: its left operand already sits in product, where
            // addOperand put it.
            level.productOp = c.toLatin1();
        } else {
            // Any other character, such as a ')' without a partner or a second '.' in a number,
            // ends the parse.
            printLine("Could not find operator in formula string");
            return fail();
        }
        level.hadOperator = true;
        ++pos;
        expectOperand = true;
    }
}

// Meta-object code kept in this object file, so that users of this class
// link only what it needs.
#include "moc_formulaparser.cpp"

#ifndef KV_FORMULAPARSER_H
#define KV_FORMULAPARSER_H

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>

#include <functional>

class Parameter;

// A node of a parsed formula. Nodes own their operands; a Formula owns its
// root node.
class FormulaNode : public QObject
{
    Q_OBJECT

public:
    explicit FormulaNode(QObject* parent = nullptr);
    ~FormulaNode() override;

    virtual double evaluate() = 0;
    virtual int getNodeType() = 0;
    // Wires the node to what it depends on (idempotent).
    virtual void attachParameterChangedSignals() = 0;

signals:
    void formulaParameterChanged();
};

// Operator node: node type 0.
class FormulaNodeMathOp : public FormulaNode
{
    Q_OBJECT

public:
    enum Operation {
        OpAdd = 0,
        OpSubtract = 1,
        OpMultiply = 2,
        OpDivide = 3,
        OpModulo = 4,
        OpLessThan = 5,
        OpGreaterThan = 6,
        OpBitCheck = 7,
        OpNone = 8
    };

    FormulaNodeMathOp(char op, FormulaNode* left, FormulaNode* right);
    ~FormulaNodeMathOp() override;

    double evaluate() override;
    int getNodeType() override;
    void attachParameterChangedSignals() override;

    static int charToOp(char op);

    FormulaNode* getLeft() const;
    FormulaNode* getRight() const;
    int getOperation() const;

private:
    FormulaNode* m_left;
    FormulaNode* m_right;
    int m_operation;
};

// Number node: node type 1.
class FormulaNodeNum : public FormulaNode
{
    Q_OBJECT

public:
    explicit FormulaNodeNum(double value);
    ~FormulaNodeNum() override;

    double evaluate() override;
    int getNodeType() override;
    void attachParameterChangedSignals() override;

private:
    double m_value;
};

// Register reference node p[N]: node type 2. Its value is the register's
// display value; it re-emits every displayChanged of the register.
class FormulaNodeVar : public FormulaNode
{
    Q_OBJECT

public:
    explicit FormulaNodeVar(Parameter* parameter);
    ~FormulaNodeVar() override;

    double evaluate() override;
    int getNodeType() override;
    void attachParameterChangedSignals() override;

    Parameter* getParameter() const;

private:
    QPointer<Parameter> m_parameter;
};

// While one lives, every register reference p[N] of every formula reads the
// value the function gives for that register instead of the register's own
// display value: a formula evaluated meanwhile answers for other values of
// the registers it refers to, without any register changing. One at a time,
// GUI thread only.
class FormulaReferenceOverride
{
public:
    explicit FormulaReferenceOverride(std::function<double(const Parameter*)> valueOf);
    ~FormulaReferenceOverride();
    FormulaReferenceOverride(const FormulaReferenceOverride&) = delete;
    FormulaReferenceOverride& operator=(const FormulaReferenceOverride&) = delete;

    // The value a reference to the register reads now.
    static double referenceValue(const Parameter* parameter);

private:
    std::function<double(const Parameter*)> m_previous;
};

// A parsed formula: the root of a node tree, wired so that it emits
// formulaParameterChanged() whenever a register it refers to announces a new
// display value.
class Formula : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of the tree and wires it.
    explicit Formula(FormulaNode* root, QObject* parent = nullptr);
    ~Formula() override;

    void attachParameterChangedSignals();
    double evaluate();
    // raw / scale; -1.0 (and isNaN() true) when the scale is 0 or not a number.
    double toDisplay(int raw);
    // scale x value, rounded half away from zero (saturating).
    int toMemory(double value);
    bool isNaN() const;
    FormulaNode* getRootTree() const;

signals:
    void formulaParameterChanged();

private:
    QString m_text;
    FormulaNode* m_root;
    bool m_isNaN;
};

// Turns the scale, offset, minimum and maximum texts of parameters into
// formulas and attaches them. Parsing takes time linear in the text's length;
// a tree deeper than MAX_FORMULA_DEPTH is refused, so that evaluating and
// deleting it cannot exhaust the stack.
class FormulaParser : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_FORMULA_DEPTH = 10000;

    explicit FormulaParser(QMap<int, Parameter*> parameters, QObject* parent = nullptr);
    ~FormulaParser() override;

    bool parseAllFormulas();
    bool parseSingleFormula(Parameter* parameter);
    // A new formula (no parent), or null with a message when the text fails.
    Formula* parseFormula(QString text);
    // The node tree of one text, or null when it fails.
    FormulaNode* parseOneFormulaString(QString text);
    // The parenthesised group starting at index, both parentheses included.
    QString captureInsideOfParentheses(QString text, int index);
    // The addresses of the references p[N] in a text, in order of appearance.
    static QList<int> referencedAddresses(const QString& formula);
    // The text without the whitespace the formula language ignores.
    static QString withoutWhitespace(const QString& text);

private:
    QMap<int, Parameter*> m_parameters;
};

#endif // KV_FORMULAPARSER_H

// Formula texts from a register dictionary: parsed, evaluated and converted
// with, against a handful of registers. Texts of up to 200 characters are
// also parsed by the reference parser: both must build the same tree, except
// that a '(' left open is refused here where the reference may read
// something into it.

#include <cmath>
#include <cstring>
#include <memory>

#include <QMap>
#include <QSet>
#include <QString>

#include "formulaparser.h"
#include "fuzzsupport.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "referenceformula.h"

using FuzzSupport::require;

namespace {

// Lives as long as the process (never destroyed, so never reported as lost).
QMap<int, Parameter*>& registers()
{
    static auto* map = new QMap<int, Parameter*>();
    return *map;
}

void buildRegisters()
{
    // Addresses the dictionaries use, with values that make the operators work.
    const QList<std::pair<int, int>> values = {{0, 48}, {1, 10}, {2, 4}, {15, 31}, {70, 48},
                                               {71, 3}, {72, 1000}, {212, 64}, {9999, -1}};
    for (const auto& [address, value] : values) {
        auto* definition = new ParameterDefinition(
            QStringLiteral("R%1").arg(address), address, 0, QStringLiteral("1"), QString(), QString(),
            QString(), QStringLiteral("0"), 0, true, true, true, true, true, nullptr, nullptr,
            ParameterDefinition::TypeIndependent, 1, 1.0, QString());
        registers().insert(address, new Parameter(definition));
    }
    FormulaParser parser(registers());
    parser.parseAllFormulas();
    for (const auto& [address, value] : values)
        registers().value(address)->setRegisterValue(value);
}

bool sameTree(FormulaNode* a, FormulaNode* b)
{
    if (!a || !b)
        return a == b;
    if (a->getNodeType() != b->getNodeType())
        return false;
    switch (a->getNodeType()) {
    case 0: {
        auto* x = static_cast<FormulaNodeMathOp*>(a);
        auto* y = static_cast<FormulaNodeMathOp*>(b);
        return x->getOperation() == y->getOperation() && sameTree(x->getLeft(), y->getLeft())
            && sameTree(x->getRight(), y->getRight());
    }
    case 1: {
        const double x = a->evaluate();
        const double y = b->evaluate();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return static_cast<FormulaNodeVar*>(a)->getParameter() == static_cast<FormulaNodeVar*>(b)->getParameter();
    }
}

void collectReferences(FormulaNode* node, QSet<int>* out)
{
    // Iterative: trees may be as deep as the parser allows.
    QList<FormulaNode*> todo{node};
    while (!todo.isEmpty()) {
        FormulaNode* n = todo.takeLast();
        if (!n)
            continue;
        if (n->getNodeType() == 0) {
            todo.append(static_cast<FormulaNodeMathOp*>(n)->getLeft());
            todo.append(static_cast<FormulaNodeMathOp*>(n)->getRight());
        } else if (n->getNodeType() == 2) {
            out->insert(static_cast<FormulaNodeVar*>(n)->getParameter()->getAddress());
        }
    }
}

bool hasOpenParenthesis(const QString& text)
{
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
    }
    return depth > 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    buildRegisters();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    FormulaParser parser(registers());
    std::unique_ptr<Formula> formula(parser.parseFormula(text));

    if (formula) {
        formula->evaluate();
        formula->toDisplay(1234);
        formula->isNaN();
        formula->toMemory(2.5);
        formula->toMemory(-1e300);
        // The dictionary loader's cycle check must see every register the
        // parser refers to.
        QSet<int> referenced;
        collectReferences(formula->getRootTree(), &referenced);
        const QList<int> listed = FormulaParser::referencedAddresses(text);
        for (int address : referenced)
            require(listed.contains(address), "every reference is listed for the cycle check");
    }

    if (size <= 200) {
        std::unique_ptr<FormulaNode> expected(referenceParse(registers(), text));
        FormulaNode* actual = formula ? formula->getRootTree() : nullptr;
        if (expected && !actual)
            require(hasOpenParenthesis(text), "refuses only what the reference reads from an open group");
        else
            require(sameTree(expected.get(), actual), "same tree as the reference parser");
    }
    return 0;
}

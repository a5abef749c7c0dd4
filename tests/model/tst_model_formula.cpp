// Formula language: grammar, precedence, associativity, operators, failures,
// and the re-application of dependent registers when a referenced register's
// display value is announced.

#include <cmath>
#include <limits>

#include <QTest>

#include "modelfixture.h"

namespace {

// Registers of plain scale 1 that formulas refer to.
QByteArray referenceDictionary()
{
    // Register 2 carries two decimals, yet raw 4 still evaluates as 4 because its scale is 1.
    return "{" + reg(1, "") + "," + reg(2, R"("decimals": 2)") + "," + reg(15, "") + ","
        + reg(70, "") + "," + reg(212, "") + "}";
}

} // namespace

class TestModelFormula : public QObject
{
    Q_OBJECT

private slots:
    // Rows pair a formula with its result. Comparisons and the bit test sit at the level of * / %
    // and associate left to right. That is why "2 * 3 < 7" is (6 < 7) = 1, while "1 + 2 < 4" is 1
    // + (2 < 4) = 2.
    void evaluates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        // p[1] = 10, p[2] = 4, p[15] = 31, p[70] = 48, p[212] = 64 (bit 6)
        QTest::newRow("group then product") << "(1 + 2) * 3" << 9.0;
        QTest::newRow("product of group") << "2 * (3 + 4)" << 14.0;
        QTest::newRow("two groups") << "(p[1] + 2) * (3)" << 36.0;
        QTest::newRow("reference minus") << "p[1] - 2" << 8.0;
        QTest::newRow("signed number") << "3 * -2" << -6.0;
        QTest::newRow("minus negative") << "p[1] - -5" << 15.0;
        QTest::newRow("left assoc minus") << "10 - 4 - 3" << 3.0;
        QTest::newRow("left assoc divide") << "16 / 4 / 2" << 2.0;
        QTest::newRow("precedence") << "1 + 2 * 3" << 7.0;
        QTest::newRow("compare binds tight") << "2 * 3 < 7" << 1.0;
        QTest::newRow("compare before plus") << "1 + 2 < 4" << 2.0;
        // Parsed as (31 > 30) * 30 + 60 = 90. With register 1's 10 the comparison gives 0, hence
        // 60 in the next row.
        QTest::newRow("greater") << "p[15] > 30 * 30 + 60" << 90.0;
        QTest::newRow("not greater") << "p[1] > 30 * 30 + 60" << 60.0;
        QTest::newRow("modulo") << "7 % 3" << 1.0;
        // The result takes the sign of the left operand.
        QTest::newRow("modulo sign of left") << "-7 % 3" << -1.0;
        // Only integer parts count: 7 % 3 = 1.
        QTest::newRow("modulo integer parts") << "7.9 % 3.2" << 1.0;
        QTest::newRow("modulo by zero") << "5 % 0" << nan;
        // The divisor's integer part is 0, so the result is NaN as for a zero divisor.
        QTest::newRow("modulo by fraction") << "5 % 0.5" << nan;
        // The left side saturates to 2147483647, whose remainder by 7 is 1.
        QTest::newRow("modulo saturates") << "99999999999 % 7" << 1.0;
        QTest::newRow("modulo min by -1") << "-99999999999 % -1" << 0.0;
        QTest::newRow("bit set") << "p[212] b 6" << 1.0;
        QTest::newRow("bit clear") << "p[212] b 5" << 0.0;
        QTest::newRow("bit times") << "p[212] b 6 * 5" << 5.0;
        // The bit index is taken modulo 32: 38 tests bit 6 of 64.
        QTest::newRow("bit modulo 32") << "p[212] b 38" << 1.0;
        // -30 maps to bit 2, which is set in 4.
        QTest::newRow("negative bit -30 is 2") << "4 b -30" << 1.0;
        // -1 maps to bit 31, which is set in -1 and clear in 1.
        QTest::newRow("negative bit -1 is 31") << "-1 b -1" << 1.0;
        QTest::newRow("bit 31 of 1") << "1 b -1" << 0.0;
        // The saturated value 0x7FFFFFFF has bit 30 set.
        QTest::newRow("bit of saturated") << "99999999999 b 30" << 1.0;
        QTest::newRow("outer parentheses") << "(40.96 * 100 / p[1])" << 409.6;
        // 0.75 * 10 - 1 = 6.5.
        QTest::newRow("dictionary max") << "0.75 * p[1] - 1" << 6.5;
        QTest::newRow("long chain") << "1024 * 16 * 6.283 * p[2] / 15 / p[1]"
                                    << 1024 * 16 * 6.283 * 4 / 15 / 10;
        // Leading zeros in a reference are accepted, so p[0070] is register 70, value 48.
        QTest::newRow("leading zeros") << "p[0070]" << 48.0;
        QTest::newRow("double parentheses") << "((1+2))" << 3.0;
        QTest::newRow("triple parentheses ref") << "(((p[1])))" << 10.0;
        QTest::newRow("nested group in group") << "((1+2)*(3+1))" << 12.0;
        QTest::newRow("whitespace") << " 1 +\t2\n " << 3.0;
        QTest::newRow("fraction") << "p[2] / 8" << 0.5;
        QTest::newRow("divide by zero") << "1 / 0" << inf;
        QTest::newRow("zero by zero") << "0 / 0" << nan;
    }

    void evaluates()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);

        ModelFixture f(referenceDictionary());
        // References read the register's display value when evaluated, so these values must be in
        // place before evaluate.
        f[1]->setRegisterValue(10);
        f[2]->setRegisterValue(4);
        f[15]->setRegisterValue(31);
        f[70]->setRegisterValue(48);
        f[212]->setRegisterValue(64);

        FormulaParser parser(f.parameters);
        DebugCapture debug;
        std::unique_ptr<Formula> formula(parser.parseFormula(text));
        // The captured debug text explains the failure when parsing returns null.
        QVERIFY2(formula, qPrintable(debug.text()));
        const double value = formula->evaluate();
        // NaN never compares equal, so it gets its own check.
        if (std::isnan(expected))
            QVERIFY2(std::isnan(value), qPrintable(QString::number(value)));
        else
            QCOMPARE(value, expected);
    }

    void fails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("debugFragment");
        QTest::addColumn<QString>("stdoutFragment");

        // Each row names a fragment expected in the debug log and one expected on standard output.
        // An empty fragment is contained in any text, so such a row checks only the final message.
        QTest::newRow("sign before reference")
            << "p[1] * -p[2]" << "Failed to match formula string with either op, num or param: "
            << "";
        // A reference takes at most four digits.
        QTest::newRow("five digit reference")
            << "p[12345]" << "Failed to match formula string with either op, num or param: " << "";
        // Numbers accept neither a trailing dot nor an exponent.
        QTest::newRow("trailing dot") << "5." << "" << "Could not find operator in formula string";
        QTest::newRow("exponent") << "1e-05" << "" << "Could not find operator in formula string";
        QTest::newRow("unknown operator") << "1 $ 2" << "" << "Could not find operator in formula string";
        QTest::newRow("trailing operator") << "1 +" << "" << "Could not parse left or right side of root";
        QTest::newRow("trailing strong operator")
            << "p[1] * 2 *" << "" << "Could not parse left or right side of root";
        QTest::newRow("empty") << "" << "Could not match parameter address or num literal: " << "";
        QTest::newRow("blank") << "   " << "Could not match parameter address or num literal: " << "";
        QTest::newRow("lone parenthesis") << "(" << "Could not match parameter address or num literal: " << "";
        QTest::newRow("empty group") << "()" << "" << "";
        QTest::newRow("unclosed group") << "(1+2" << "" << "";
        QTest::newRow("unclosed inner group") << "1 + (2" << "Failed to match" << "";
        QTest::newRow("unclosed reference") << "2 * p[1" << "Failed to match" << "";
        QTest::newRow("unknown register") << "p[99] * 2" << "not in the dictionary" << "";
        QTest::newRow("letters") << "abc" << "Failed to match" << "";
    }

    void fails()
    {
        QFETCH(QString, text);
        QFETCH(QString, debugFragment);
        QFETCH(QString, stdoutFragment);

        ModelFixture f(referenceDictionary());
        FormulaParser parser(f.parameters);
        // Stdout is captured first. text() restores the descriptor before the assertions below, so
        // QTest's own output is not swallowed.
        StdoutCapture out;
        DebugCapture debug;
        Formula* formula = parser.parseFormula(text);
        const QString printed = out.text();

        QVERIFY(!formula);
        // Whatever the cause, the last debug line is this summary message.
        QVERIFY(debug.lines().last().startsWith("Could not parse formula string: "));
        // The message quotes the text unchanged, whitespace included.
        QVERIFY(debug.lines().last().contains(text));
        QVERIFY2(debug.text().contains(debugFragment), qPrintable(debug.text()));
        QVERIFY2(printed.contains(stdoutFragment), qPrintable(printed));
    }

    void depthLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("expected");

        const int limit = FormulaParser::MAX_FORMULA_DEPTH;
        // limit plus signs make limit operators in a left chain, worth limit + 1.
        QTest::newRow("left chain at the limit")
            << "1" + QString("+1").repeated(limit) << true << double(limit + 1);
        // One operator more is refused with the depth message.
        QTest::newRow("left chain beyond") << "1" + QString("+1").repeated(limit + 1) << false << 0.0;
        // Alternating 1-(1-(...)) is 0 at odd nesting and 1 at even nesting. For example, 1-(1-1)
        // = 1.
        QTest::newRow("right nesting at the limit")
            << QString("1-(").repeated(limit) + "1" + QString(")").repeated(limit) << true
            << double(limit % 2 == 0 ? 1 : 0);
        QTest::newRow("right nesting beyond")
            << QString("1*(").repeated(limit + 1) + "1" + QString(")").repeated(limit + 1) << false
            << 0.0;
        // Parentheses alone add no depth.
        QTest::newRow("deep parentheses")
            << QString("(").repeated(4 * limit) + "2" + QString(")").repeated(4 * limit) << true
            << 2.0;
    }

    void depthLimit()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(double, expected);

        // An empty parameter map suffices, since these formulas have no references.
        FormulaParser parser({});
        DebugCapture debug;
        std::unique_ptr<Formula> formula(parser.parseFormula(text));
        QCOMPARE(bool(formula), accepted);
        if (accepted)
            QCOMPARE(formula->evaluate(), expected);
        else
            QVERIFY2(debug.text().contains("Formula nests too deeply"), qPrintable(debug.text()));
    }

    void referencedAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("addresses");
        QTest::newRow("none") << "40.96 * 100" << QList<int>{};
        // Addresses come back in text order, with repeats kept.
        QTest::newRow("in order") << "p[72] * p[0070] / p[72]" << QList<int>{72, 70, 72};
        // Neither a five-digit reference nor an unclosed one counts.
        QTest::newRow("five digits are no reference") << "p[12345] + p[1" << QList<int>{};
        QTest::newRow("with whitespace") << " ( p[3] ) b 2" << QList<int>{3};
        // The parser drops whitespace first, so this is a reference too.
        QTest::newRow("whitespace inside") << "0.75 * p [0] - p[ 7\t1 ]" << QList<int>{0, 71};
    }

    void referencedAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, addresses);
        QCOMPARE(FormulaParser::referencedAddresses(text), addresses);
    }

    void referenceWithoutValueIsMinusOne()
    {
        // With parse false no register formulas are parsed. Reading p[1] then yields -1, so the
        // product is -2.
        ModelFixture f(referenceDictionary(), false);   // register 1 has no formulas yet
        FormulaParser parser(f.parameters);
        std::unique_ptr<Formula> formula(parser.parseFormula("p[1] * 2"));
        QVERIFY(formula);
        QCOMPARE(formula->evaluate(), -2.0);
    }

    void failurePosition()
    {
        ModelFixture f(referenceDictionary());
        FormulaParser parser(f.parameters);
        DebugCapture debug;
        // The sign before the reference makes the match fail. The next debug line reports an index
        // ending in 5.
        QVERIFY(!parser.parseOneFormulaString("p[1] * -p[2]"));
        const int i = debug.lines().indexOf(
            "Failed to match formula string with either op, num or param: ");
        QVERIFY(i >= 0);
        QVERIFY2(debug.lines().value(i + 1).contains("at index") && debug.lines().value(i + 1).endsWith(" 5"),
                 qPrintable(debug.lines().value(i + 1)));
    }

    void treeShape()
    {
        ModelFixture f(referenceDictionary());
        FormulaParser parser(f.parameters);
        std::unique_ptr<FormulaNode> root(parser.parseOneFormulaString("1 - p[2] * 3"));
        QVERIFY(root);
        // Node type 0 is an operation. The tree puts subtraction at the root and the product on
        // its right, as precedence requires.
        QCOMPARE(root->getNodeType(), 0);
        auto* op = static_cast<FormulaNodeMathOp*>(root.get());
        QCOMPARE(op->getOperation(), int(FormulaNodeMathOp::OpSubtract));
        // Type 1 is the node of the number 1.
        QCOMPARE(op->getLeft()->getNodeType(), 1);
        QCOMPARE(op->getRight()->getNodeType(), 0);
        auto* product = static_cast<FormulaNodeMathOp*>(op->getRight());
        // Type 2 is a reference node, bound to the fixture's register 2.
        QCOMPARE(product->getLeft()->getNodeType(), 2);
        QCOMPARE(static_cast<FormulaNodeVar*>(product->getLeft())->getParameter(), f[2]);
    }

    void charToOp_data()
    {
        QTest::addColumn<char>("op");
        QTest::addColumn<int>("code");
        // The codes follow this order: '+' is 0 and 'x' is 8.
        const char ops[] = {'+', '-', '*', '/', '%', '<', '>', 'b', 'x'};
        for (int i = 0; i < 9; ++i)
            QTest::newRow(QByteArray(1, ops[i]).constData()) << ops[i] << i;
    }

    void charToOp()
    {
        QFETCH(char, op);
        QFETCH(int, code);
        QCOMPARE(FormulaNodeMathOp::charToOp(op), code);
    }

    void unknownOperationIsZero()
    {
        // A node built on 'x' evaluates to 0 and logs the unknown operation.
        FormulaNodeMathOp node('x', new FormulaNodeNum(2), new FormulaNodeNum(3));
        DebugCapture debug;
        QCOMPARE(node.evaluate(), 0.0);
        QVERIFY(debug.text().contains("unknown math operation called"));
    }

    void captureGroup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("group");
        // From an opening parenthesis, the capture runs to its matching close and includes both.
        QTest::newRow("nested") << "(a(b)c)d" << 0 << "(a(b)c)";
        QTest::newRow("inner") << "((1))" << 1 << "(1)";
        // Without a closing parenthesis the capture runs to the end of the text.
        QTest::newRow("unclosed runs to end") << "x(ab" << 1 << "(ab";
    }

    void captureGroup()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QString, group);
        FormulaParser parser({});
        QCOMPARE(parser.captureInsideOfParentheses(text, index), group);
    }

    void scaleConversions_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("display");
        QTest::addColumn<bool>("unusable");
        // display is raw divided by scale: 10 / 4 = 2.5.
        QTest::newRow("plain") << "4" << 10 << 2.5 << false;
        // A zero or NaN scale makes the display value -1 and isNaN true.
        QTest::newRow("zero scale") << "0" << 5 << -1.0 << true;
        QTest::newRow("nan scale") << "0 / 0" << 5 << -1.0 << true;
        // An infinite scale gives 5 / infinity = 0 and is not flagged.
        QTest::newRow("infinite scale") << "1 / 0" << 5 << 0.0 << false;
    }

    void scaleConversions()
    {
        QFETCH(QString, scale);
        QFETCH(int, raw);
        QFETCH(double, display);
        QFETCH(bool, unusable);
        FormulaParser parser({});
        std::unique_ptr<Formula> f(parser.parseFormula(scale));
        QVERIFY(f);
        QCOMPARE(f->toDisplay(raw), display);
        QCOMPARE(f->isNaN(), unusable);
    }

    void toMemoryRoundsAndSaturates()
    {
        FormulaParser parser({});
        std::unique_ptr<Formula> f(parser.parseFormula("3"));
        // toMemory multiplies by the scale and rounds half away from zero: 2.5 * 3 = 7.5 gives 8.
        // 0.1 * 3 = 0.3 gives 0.
        QCOMPARE(f->toMemory(2.5), 8);
        QCOMPARE(f->toMemory(-2.5), -8);
        QCOMPARE(f->toMemory(0.1), 0);
        // Results beyond int saturate at its limits.
        QCOMPARE(f->toMemory(1e300), std::numeric_limits<int>::max());
        QCOMPARE(f->toMemory(-1e300), std::numeric_limits<int>::min());
    }

    void parseAllStopsAtFirstFailure()
    {
        // Register 2's scale "1 +" cannot parse, while its minimum and register 1's maximum can.
        // Register 3 follows register 2 in address order.
        ModelFixture f("{" + reg(1, R"("max": "50")") + "," + reg(2, R"("scale": "1 +", "min": "0")")
                           + "," + reg(3, "") + "}",
                       false);
        FormulaParser parser(f.parameters);
        DebugCapture debug;
        StdoutCapture out;
        QVERIFY(!parser.parseAllFormulas());
        QVERIFY(f[1]->isValid());
        QVERIFY(f[1]->getMaxFormula());
        QVERIFY(!f[1]->getMinFormula());   // empty minimum text is not parsed
        // The failed scale is attached as null, the others are still parsed.
        QVERIFY(!f[2]->getScaleFormula());
        QVERIFY(f[2]->getOffsetFormula());
        QVERIFY(f[2]->getMinFormula());
        QVERIFY(!f[2]->isValid());
        // Without a scale formula the value reads -1.
        QCOMPARE(f[2]->getValue(), -1.0);
        // Register 3 is left invalid after the failure in register 2.
        QVERIFY(!f[3]->isValid());
    }

    // Register 0 drives the maximum of 71, whose value drives the maximum of 179.
    void reappliesInCascade()
    {
        ModelFixture f("{" + reg(0, "") + ","
                       + reg(71, R"("min": 25, "max": "0.75 * p[0] - 1")") + ","
                       + reg(179, R"("scale": 10, "decimals": 1, "max": "p[71] / 2")") + "}");
        // The maximum of 71 is 0.75 * 96 - 1 = 71, so 70 fits. The maximum of 179 is then 70 / 2 =
        // 35.
        f[0]->setValue(96);
        f[71]->setValue(70);
        f[179]->setValue(35);
        QCOMPARE(f[71]->getValue(), 70.0);
        QCOMPARE(f[179]->getValue(), 35.0);

        f[0]->setValue(80);   // maximum of 71 becomes 59
        QCOMPARE(f[71]->getValue(), 59.0);
        // 0.75 * 80 - 1 = 59 clamps register 71. This in turn lowers 179's maximum to 29.5, which
        // is raw 295 at scale 10.
        QCOMPARE(f[71]->getRegisterValue(), 59);
        QCOMPARE(f[179]->getValue(), 29.5);
        QCOMPARE(f[179]->getRegisterValue(), 295);

        f[0]->setValue(20);   // maximum 14 lies below the minimum 25
        // 0.75 * 20 - 1 = 14 is below the minimum of 25, and the minimum wins.
        QCOMPARE(f[71]->getValue(), 25.0);
    }

    // Register 33's scale refers to 70. Storing 70 (again, or with a new
    // value) re-announces 33; a raw value within its limits is kept as the
    // controller or a file gave it, not requantised through its rounded
    // display value (40 / 3 = 13.33 shown as 13, which is raw 39).
    void reapplyKeepsRawWithinLimits_data()
    {
        QTest::addColumn<int>("newReference");
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<int>("expectedRaw");
        QTest::newRow("same reference") << 3 << QByteArray() << 40;
        QTest::newRow("new reference") << 7 << QByteArray() << 40;
        QTest::newRow("within a maximum") << 3 << QByteArray(R"(, "max": "20")") << 40;
        // With reference 2 the maximum is 2 * 5 = 10. Raw 40 shows 20 at scale 2, which exceeds
        // it, so the raw value drops to 10 * 2 = 20.
        QTest::newRow("beyond a new maximum") << 2 << QByteArray(R"(, "max": "p[70] * 5")") << 20;
    }

    void reapplyKeepsRawWithinLimits()
    {
        QFETCH(int, newReference);
        QFETCH(QByteArray, limits);
        QFETCH(int, expectedRaw);
        ModelFixture f("{" + reg(70, "") + "," + reg(33, R"("scale": "p[70]", "decimals": 0)" + limits) + "}");
        f[70]->setRegisterValue(3);
        f[33]->setRegisterValue(40);
        QCOMPARE(f[33]->getRegisterValue(), 40);
        SignalRecorder r(f[33]);
        f[70]->setRegisterValue(newReference);
        QCOMPARE(f[33]->getRegisterValue(), expectedRaw);
        // valueSet is announced even when the raw value is kept.
        QVERIFY(r.events.contains(QStringLiteral("valueSet")));
    }

    void reappliesOncePerReference()
    {
        ModelFixture f("{" + reg(1, "") + "," + reg(5, R"("scale": "p[1] / p[1]", "max": "p[1]")")
                       + "," + reg(6, R"("scale": "2")") + "}");
        f[1]->setRegisterValue(10);
        SignalRecorder five(f[5]);
        SignalRecorder six(f[6]);
        f[1]->setRegisterValue(10);   // an unchanged value counts too
        // two references in the scale, one in the maximum
        QCOMPARE(five.events.count("valueSet"), 3);
        QVERIFY(six.events.isEmpty());
    }

    void replacedFormulaStopsReapplying()
    {
        ModelFixture f("{" + reg(0, "") + "," + reg(71, R"("max": "0.75 * p[0] - 1")") + "}");
        f[0]->setValue(96);
        f[71]->setValue(70);

        // Parsing again replaces every formula: still one re-application.
        QVERIFY(f.parseAll());
        {
            SignalRecorder r(f[71]);
            f[0]->setValue(96);
            // A single valueSet shows that parsing again leaves no duplicate re-application
            // behind.
            QCOMPARE(r.events.count("valueSet"), 1);
        }

        // A new maximum without the reference: register 0 no longer matters.
        Formula* old = f[71]->getMaxFormula();
        f[71]->setMax("60");
        QVERIFY(f.parseAll());
        QVERIFY(f[71]->getMaxFormula() != old);
        SignalRecorder r(f[71]);
        // Under the old maximum 0.75 * 40 - 1 = 29, register 71 would have dropped. The new
        // formula ignores register 0.
        f[0]->setValue(40);   // the old maximum would now be 29
        QVERIFY(r.events.isEmpty());
        QCOMPARE(f[71]->getValue(), 60.0);
        f[71]->setValue(70);
        // The new maximum of 60 clamps the value 70.
        QCOMPARE(f[71]->getValue(), 60.0);
    }
};

QTEST_MAIN(TestModelFormula)
#include "tst_model_formula.moc"

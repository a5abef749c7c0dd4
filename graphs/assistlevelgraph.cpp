/*
 * Draws the nine assist levels as power against pedal cadence or torque sensor input, placed from
 * device registers, and writes dragged nodes back to those registers. Slot 0 holds the throttle
 * start, 1 to 9 each level's knee, 10 to 18 its end point, and 19 to 27 its start point in cadence
 * mode. Each level is a start edge into its knee plus an end edge out of it. Register changes move
 * nodes through updateNodesX and updateNodesY; node signals write back through writeFromNode,
 * which m_placing silences while the code moves nodes itself.
 */
#include "assistlevelgraph.h"

#include <QtGlobal>

#include <cmath>

#include "draggablegraphnode.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Register addresses that the graph reads and writes.
constexpr int MAX_PHASE_CURRENT = 71;
constexpr int KV = 72;
constexpr int MAX_POWER_LIMIT = 73;
constexpr int RS = 75;
constexpr int REFERENCE_PAS_POWER = 122;
constexpr int PEDAL_SPEED_MAP_OFFSET = 175;
constexpr int PEDAL_SPEED_MAP_END = 176;
constexpr int TORQUE_ASSIST_MULTIPLIER = 179;
constexpr int THROTTLE_MAX = 213;
constexpr int THROTTLE_START = 214;
constexpr int ASSIST_LEVEL_LOW = 219;
constexpr int ASSIST_LEVEL_MID = 245;
constexpr int ASSIST_LEVEL_HIGH = 250;

// The x axis ends at 150 RPM in cadence mode and at 5 Nm otherwise; the power axis ends at 2000 W.
// Every node position is clamped into these ranges.
constexpr int CADENCE_DOMAIN = 150;
constexpr int TORQUE_DOMAIN = 5;
constexpr int POWER_RANGE = 2000;

// Node indices of level L (1 to 9).
int knee(int level) { return level; }
// endPoint(1) is 10 and startPoint(9) is 27, so the three ranges fill slots 1 to 27 without
// overlap.
int endPoint(int level) { return level + 9; }
int startPoint(int level) { return level + 18; }

} // namespace

AssistLevelGraph::AssistLevelGraph(QWidget* parent)
    : DraggableGraph(parent, 420, 250, 40, 0)
{
    setWindowTitle(tr("Assist Level Graph"));
    // Five levels by default; createNodes applies the count to the edges at its end.
    m_levels = 5;
}

// The same quarter steps as the chart, but numbered 1 to 9. With low 100, mid 300 and high 500,
// level 2 gives 150 and level 7 gives 400.
double AssistLevelGraph::levelValue(int level, double low, double mid, double high)
{
    switch (level) {
    case 1: return low;
    case 2: return (3 * low + mid) / 4;
    case 3: return (low + mid) / 2;
    case 4: return (3 * mid + low) / 4;
    case 5: return mid;
    case 6: return (3 * mid + high) / 4;
    case 7: return (mid + high) / 2;
    case 8: return (3 * high + mid) / 4;
    case 9: return high;
    default: return 0;
    }
}

DraggableGraphNode* AssistLevelGraph::node(int index) const
{
    return (index >= 0 && index < 28) ? m_nodes[index] : nullptr;
}

DraggableGraphEdge* AssistLevelGraph::startEdge(int level) const
{
    return (level >= 1 && level <= 9) ? m_startEdges[level - 1] : nullptr;
}

DraggableGraphEdge* AssistLevelGraph::endEdge(int level) const
{
    return (level >= 1 && level <= 9) ? m_endEdges[level - 1] : nullptr;
}

void AssistLevelGraph::initialize(Kestrovaine* device)
{
    // m_axes is set by setAxes, so a second call returns at once and never creates nodes twice.
    if (!device || m_axes)
        return;
    bindDevice(device);
    // The knee cadence starts at 0, which gives a voltage of 0 in getKneePointThrottle until
    // recalculateRPM supplies a value.
    m_kneeCadence = 0;
    setTitle(QStringLiteral("Assist Level Graph"));
    m_cadence = true;
    setAxes();
    createNodes(true);
    updateNodesX();
    updateNodesY();
}

void AssistLevelGraph::setAxes()
{
    if (m_cadence)
        m_axes = setScale(CADENCE_DOMAIN, POWER_RANGE, QStringLiteral("Pedal Cadence (RPM)"), 0,
                          QStringLiteral("Power (W)"), 15, 10, 10);
    else
        m_axes = setScale(TORQUE_DOMAIN, POWER_RANGE, QStringLiteral("Torque Sensor (Nm)"), 0,
                          QStringLiteral("Power (W)"), 15, 10, 10);
}

void AssistLevelGraph::changePedalAssistType(bool cadence)
{
    if (!deviceModel())
        return;
    m_cadence = cadence;
    // The old axes are removed before setAxes overwrites m_axes, while a pointer to them is still
    // held.
    removeSceneItem(m_axes);
    setAxes();
    refreshNodes(cadence);
}

void AssistLevelGraph::cutLinks()
{
    // The parameters outlive the nodes, so every stored connection is dropped. Without this, each
    // rebuild would add another connection, and one register change would update the nodes several
    // times.
    for (const QMetaObject::Connection& link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
}

void AssistLevelGraph::linkRegister(int address, void (AssistLevelGraph::*slot)())
{
    // A register the device lacks gets no link.
    if (Parameter* p = parameter(address))
        m_links.append(connect(p, &Parameter::valueChanged, this, slot));
}

void AssistLevelGraph::linkNode(DraggableGraphNode* node, void (DraggableGraphNode::*signal)(),
                                void (AssistLevelGraph::*slot)())
{
    if (node)
        m_links.append(connect(node, signal, this, slot));
}

void AssistLevelGraph::refreshNodes(bool cadence)
{
    if (!deviceModel())
        return;
    // Links are cut before the nodes they connect are removed, and every slot is nulled, because
    // createNodes fills only the slots and edges of the new mode and the rest must read as absent.
    cutLinks();
    for (DraggableGraphNode*& node : m_nodes) {
        removeSceneItem(node);
        node = nullptr;
    }
    for (int i = 0; i < 9; ++i) {
        removeSceneItem(m_startEdges[i]);
        removeSceneItem(m_endEdges[i]);
        m_startEdges[i] = nullptr;
        m_endEdges[i] = nullptr;
    }
    createNodes(cadence);
}

double AssistLevelGraph::powerOf(int address) const
{
    return registerValue(address);
}

bool AssistLevelGraph::validDivisor(double value) const
{
    return std::isfinite(value) && value != 0.0;
}

namespace {

// A value the axis can show: not a number becomes 0, the rest is held within
// 0 and the axis end.
double onAxis(double value, int end)
{
    if (std::isnan(value))
        return 0;
    return qBound(0.0, value, static_cast<double>(end));
}

} // namespace

void AssistLevelGraph::createNodes(bool cadence)
{
    // A negative domain returns before any node exists; later updates then find null slots and
    // skip them.
    if (!deviceModel() || getDomain() < 0)
        return;
    const int domain = getDomain();
    const double power = powerOf(REFERENCE_PAS_POWER);
    // The low and mid anchors are fractions of the reference power, and so is the high anchor in
    // cadence mode. In the other mode the maximum power limit register is used directly as watts.
    // Example: power 500 with fractions 0.2 and 0.6 gives 100 W and 300 W.
    const double low = registerValue(ASSIST_LEVEL_LOW) * power;
    const double mid = registerValue(ASSIST_LEVEL_MID) * power;
    const double high = cadence ? registerValue(ASSIST_LEVEL_HIGH) * power : registerValue(MAX_POWER_LIMIT);
    const auto level = [&](int l) { return onAxis(levelValue(l, low, mid, high), POWER_RANGE); };
    const auto add = [&](double x, double y, bool xFixed, bool yFixed, bool visible) {
        return addNode(onAxis(x, domain), onAxis(y, POWER_RANGE), Qt::red, Qt::darkRed, xFixed, yFixed, visible,
                       false);
    };

    if (cadence) {
        // In cadence mode the level 1 knee sits at the map end cadence and can be dragged both
        // ways. In the other mode nodes 0 and 1 are fixed and hidden, at the throttle start and at
        // the computed knee throttle.
        m_nodes[1] = add(registerValue(PEDAL_SPEED_MAP_END), level(1), false, false, true);
    } else {
        m_nodes[0] = add(registerValue(THROTTLE_START), 0, true, true, false);
        m_nodes[1] = add(getKneePointThrottle(), level(1), true, true, false);
    }
    // Knees 2 to 9 share node 1's clamped x. Only knees 5 and 9, in cadence mode, are shown and
    // draggable, joining the level 1 knee as the three anchors.
    const double kneeX = m_nodes[1] ? m_nodes[1]->getX() : 0;
    for (int l = 2; l <= 9; ++l) {
        const bool draggable = cadence && (l == 5 || l == 9);
        m_nodes[knee(l)] = add(kneeX, level(l), !draggable, !draggable, draggable);
    }
    // Node 10 ends level 1 at the axis end in cadence mode, or at throttle max otherwise. The
    // other end points share its x and, like it, are fixed and hidden.
    m_nodes[10] = add(cadence ? CADENCE_DOMAIN : registerValue(THROTTLE_MAX), level(1), true, true, false);
    const double endX = m_nodes[10] ? m_nodes[10]->getX() : 0;
    for (int l = 2; l <= 9; ++l)
        m_nodes[endPoint(l)] = add(endX, level(l), true, true, false);
    if (cadence) {
        // Start points sit at x 0, at the map offset percentage of each level's power. Only level
        // 9's start (node 27) is shown and movable, and only vertically.
        const double offset = registerValue(PEDAL_SPEED_MAP_OFFSET) / 100;
        for (int l = 1; l <= 9; ++l)
            m_nodes[startPoint(l)] = add(0, offset * level(l), true, l != 9, l == 9);
    }

    // Each mode links the registers its positions read to the matching update, and its draggable
    // or watched nodes to the slots that write back. The node slots of the other mode stay
    // unconnected.
    if (cadence) {
        linkRegister(PEDAL_SPEED_MAP_OFFSET, &AssistLevelGraph::updateNodesY);
        linkRegister(PEDAL_SPEED_MAP_END, &AssistLevelGraph::updateNodesX);
        linkRegister(MAX_PHASE_CURRENT, &AssistLevelGraph::updateNodesX);
        linkRegister(REFERENCE_PAS_POWER, &AssistLevelGraph::updateNodesY);
        linkRegister(ASSIST_LEVEL_LOW, &AssistLevelGraph::updateNodesY);
        linkRegister(ASSIST_LEVEL_MID, &AssistLevelGraph::updateNodesY);
        linkRegister(ASSIST_LEVEL_HIGH, &AssistLevelGraph::updateNodesY);
        linkNode(m_nodes[1], &DraggableGraphNode::xChanged, &AssistLevelGraph::node1XChanged);
        linkNode(m_nodes[5], &DraggableGraphNode::xChanged, &AssistLevelGraph::node5XChanged);
        linkNode(m_nodes[9], &DraggableGraphNode::xChanged, &AssistLevelGraph::node9XChanged);
        linkNode(m_nodes[1], &DraggableGraphNode::yChanged, &AssistLevelGraph::node1YChanged);
        linkNode(m_nodes[5], &DraggableGraphNode::yChanged, &AssistLevelGraph::node5YChanged);
        linkNode(m_nodes[9], &DraggableGraphNode::yChanged, &AssistLevelGraph::node9YChanged);
        linkNode(m_nodes[27], &DraggableGraphNode::yChanged, &AssistLevelGraph::node27YChanged);
    } else {
        linkRegister(THROTTLE_START, &AssistLevelGraph::updateNodesX);
        linkRegister(THROTTLE_MAX, &AssistLevelGraph::updateNodesX);
        linkRegister(MAX_PHASE_CURRENT, &AssistLevelGraph::updateNodesX);
        linkRegister(MAX_POWER_LIMIT, &AssistLevelGraph::updateNodesY);
        linkRegister(RS, &AssistLevelGraph::updateNodesX);
        linkRegister(KV, &AssistLevelGraph::updateNodesX);
        linkRegister(ASSIST_LEVEL_LOW, &AssistLevelGraph::updateNodesY);
        linkRegister(ASSIST_LEVEL_MID, &AssistLevelGraph::updateNodesY);
        linkNode(m_nodes[0], &DraggableGraphNode::xChanged, &AssistLevelGraph::node0XChanged);
        linkNode(m_nodes[10], &DraggableGraphNode::xChanged, &AssistLevelGraph::node10XChanged);
        linkNode(m_nodes[10], &DraggableGraphNode::yChanged, &AssistLevelGraph::node10YChanged);
        linkNode(m_nodes[14], &DraggableGraphNode::xChanged, &AssistLevelGraph::node14XChanged);
        linkNode(m_nodes[14], &DraggableGraphNode::yChanged, &AssistLevelGraph::node14YChanged);
        linkNode(m_nodes[18], &DraggableGraphNode::xChanged, &AssistLevelGraph::node18XChanged);
        linkNode(m_nodes[18], &DraggableGraphNode::yChanged, &AssistLevelGraph::node18YChanged);
    }

    // Anchor levels 1, 5 and 9 are dark green and the rest black, all three wide; a level missing
    // either node gets no edge.
    const auto colorOf = [](int l) { return (l == 1 || l == 5 || l == 9) ? QColor(Qt::darkGreen) : QColor(Qt::black); };
    for (int l = 1; l <= 9; ++l) {
        // In cadence mode each level starts at its own start point; otherwise every level starts
        // at the throttle start node 0.
        DraggableGraphNode* from = cadence ? m_nodes[startPoint(l)] : m_nodes[0];
        if (from && m_nodes[knee(l)])
            m_startEdges[l - 1] = addEdge(from, m_nodes[knee(l)], colorOf(l), 3);
    }
    for (int l = 1; l <= 9; ++l) {
        if (m_nodes[knee(l)] && m_nodes[endPoint(l)])
            m_endEdges[l - 1] = addEdge(m_nodes[knee(l)], m_nodes[endPoint(l)], colorOf(l), 3);
    }
    // Applies the current level count to the new edges, hiding the intermediate levels it does not
    // use.
    changeNumAssistLevels(QString::number(m_levels));
}

double AssistLevelGraph::getKneePointThrottle() const
{
    // Voltage is the knee cadence over Kv, or 0 when Kv is not a positive finite number;
    // resistance is the register scaled by 0.002.
    const double kv = registerValue(KV);
    const double voltage = (std::isfinite(kv) && kv > 0) ? m_kneeCadence / kv : 0.0;
    const double resistance = registerValue(RS) * 0.002;
    const double powerLimit = registerValue(MAX_POWER_LIMIT);
    const double start = registerValue(THROTTLE_START);
    const double top = registerValue(TORQUE_ASSIST_MULTIPLIER);
    const double maxCurrent = registerValue(MAX_PHASE_CURRENT);

    // Current at the power limit: I^2 R + V I = P. Without resistance the
    // quadratic becomes P / V; without either the current has no limit.
    double current;
    // Example: R 0.1, V 10 and P 500 give (sqrt(200 + 100) - 10) / 0.2 = 36.6 A, and 36.6^2 * 0.1
    // + 10 * 36.6 is about 500.
    if (resistance > 0)
        current = (std::sqrt(powerLimit * 4 * resistance + voltage * voltage) - voltage) / (2 * resistance);
    else if (voltage > 0)
        current = powerLimit / voltage;
    else
        current = INFINITY;

    // The throttle maps linearly onto phase current from 0 at the start to
    // the maximum phase current at the top.
    const double slope = maxCurrent / (top - start);
    // The line passes 0 A at start and the maximum current at top, and x inverts it. Example:
    // start 1, top 4 and 60 A give slope 20 and intercept -20, so 36.6 A maps to 2.83.
    const double intercept = maxCurrent - slope * top;
    const double x = (current - intercept) / slope;
    if (!std::isfinite(top))
        return 0;
    // A range of no width, a slope of 0 or a current without limit: the top.
    if (!std::isfinite(x) || !std::isfinite(slope) || slope == 0.0)
        return top;
    // The result is capped at top only; a value below the start is returned as it is and clamped
    // later by onAxis in each caller.
    return x < top ? x : top;
}

void AssistLevelGraph::recalculateRPM(int rpm)
{
    // Only x positions depend on the knee cadence, so no y update follows.
    m_kneeCadence = rpm;
    updateNodesX();
}

void AssistLevelGraph::setEdgeColor(int level, QColor color)
{
    // changeEdgeColor's result is stored back through these references, so later calls and
    // refreshNodes reach the returned edge.
    DraggableGraphEdge*& start = m_startEdges[level - 1];
    DraggableGraphEdge*& end = m_endEdges[level - 1];
    if (start)
        start = changeEdgeColor(start, color, 3);
    if (end)
        end = changeEdgeColor(end, color, 3);
}

void AssistLevelGraph::changeNumAssistLevels(QString levels)
{
    // Text that is not a number gives 0, which matches no case and leaves the intermediate edges
    // as they were. Three levels show only the anchors, four add level 7, five add 3 and 7, and
    // nine show all.
    m_levels = levels.toInt();
    const QColor hidden(Qt::transparent);
    const QColor shown(Qt::black);
    const int others[] = {2, 3, 4, 6, 7, 8};
    for (int l : others) {
        switch (m_levels) {
        case 3:
            setEdgeColor(l, hidden);
            break;
        case 4:
            setEdgeColor(l, l == 7 ? shown : hidden);
            break;
        case 5:
            setEdgeColor(l, (l == 3 || l == 7) ? shown : hidden);
            break;
        case 9:
            setEdgeColor(l, shown);
            break;
        default:
            break;
        }
    }
    // The anchors are recoloured in every case, so levels 1, 5 and 9 are always drawn.
    for (int l : {1, 5, 9}) {
        if (m_startEdges[l - 1])
            m_startEdges[l - 1] = changeEdgeColor(m_startEdges[l - 1], Qt::darkGreen, 3);
    }
    for (int l : {1, 5, 9}) {
        if (m_endEdges[l - 1])
            m_endEdges[l - 1] = changeEdgeColor(m_endEdges[l - 1], Qt::darkGreen, 3);
    }
}

void AssistLevelGraph::updateNodesX()
{
    if (!deviceModel() || !m_nodes[1])
        return;
    const int domain = getDomain();
    // While m_placing is set, writeFromNode ignores the position signals of the moved nodes, so
    // placing nodes from registers never writes those registers back.
    m_placing = true;
    if (m_cadence) {
        // In cadence mode only the knee moves; the end points stay at the axis end and the start
        // points at 0.
        m_nodes[1]->setXPosition(onAxis(registerValue(PEDAL_SPEED_MAP_END), domain));
    } else {
        if (m_nodes[0])
            m_nodes[0]->setXPosition(onAxis(registerValue(THROTTLE_START), domain));
        m_nodes[1]->setXPosition(onAxis(getKneePointThrottle(), domain));
        if (m_nodes[10]) {
            m_nodes[10]->setXPosition(onAxis(registerValue(THROTTLE_MAX), domain));
            for (int l = 2; l <= 9; ++l) {
                if (m_nodes[endPoint(l)])
                    m_nodes[endPoint(l)]->setXPosition(m_nodes[10]->getX());
            }
        }
    }
    // Knees 2 to 9 follow node 1 in both modes, after its x has been clamped.
    for (int l = 2; l <= 9; ++l) {
        if (m_nodes[knee(l)])
            m_nodes[knee(l)]->setXPosition(m_nodes[1]->getX());
    }
    m_placing = false;
}

void AssistLevelGraph::updateNodesY()
{
    if (!deviceModel())
        return;
    const double power = powerOf(REFERENCE_PAS_POWER);
    const double low = registerValue(ASSIST_LEVEL_LOW) * power;
    const double mid = registerValue(ASSIST_LEVEL_MID) * power;
    // The anchors are computed as in createNodes, so a rebuild and an update place the nodes the
    // same way.
    const double high = m_cadence ? registerValue(ASSIST_LEVEL_HIGH) * power : registerValue(MAX_POWER_LIMIT);
    m_placing = true;
    if (m_cadence) {
        const double offset = registerValue(PEDAL_SPEED_MAP_OFFSET) / 100;
        for (int l = 1; l <= 9; ++l) {
            if (m_nodes[startPoint(l)])
                m_nodes[startPoint(l)]->setYPosition(
                    onAxis(offset * levelValue(l, low, mid, high), POWER_RANGE));
        }
    }
    for (int l = 1; l <= 9; ++l) {
        DraggableGraphNode* kneeNode = m_nodes[knee(l)];
        if (!kneeNode)
            continue;
        kneeNode->setYPosition(onAxis(levelValue(l, low, mid, high), POWER_RANGE));
        // End points copy the knee's already clamped height, so each level's end edge is flat.
        if (m_nodes[endPoint(l)])
            m_nodes[endPoint(l)]->setYPosition(kneeNode->getY());
    }
    m_placing = false;
}

void AssistLevelGraph::writeFromNode(int address, double value)
{
    // Skips while the code places nodes, and for non-finite values, missing registers and values
    // sameValue finds unchanged. Without the m_placing check, a register change would be written
    // back through the node signals it triggers.
    if (m_placing || !std::isfinite(value))
        return;
    Parameter* p = parameter(address);
    if (!p || sameValue(value, p->getValue()))
        return;
    writeRegister(p, value);
}

void AssistLevelGraph::node0XChanged()
{
    writeFromNode(THROTTLE_START, m_nodes[0]->getX());
}

void AssistLevelGraph::node1XChanged()
{
    // Dragging any anchor knee (1, 5 or 9) sideways writes the shared map end cadence; the
    // register change then moves all knees through updateNodesX.
    if (m_cadence)
        writeFromNode(PEDAL_SPEED_MAP_END, m_nodes[1]->getX());
}

void AssistLevelGraph::node1YChanged()
{
    const double power = powerOf(REFERENCE_PAS_POWER);
    // The height is turned back into a fraction of the reference power: 150 W over 500 W writes
    // 0.3.
    if (m_cadence && validDivisor(power))
        writeFromNode(ASSIST_LEVEL_LOW, m_nodes[1]->getY() / power);
}

void AssistLevelGraph::node5XChanged()
{
    if (m_cadence)
        writeFromNode(PEDAL_SPEED_MAP_END, m_nodes[5]->getX());
}

void AssistLevelGraph::node5YChanged()
{
    const double power = powerOf(REFERENCE_PAS_POWER);
    if (m_cadence && validDivisor(power))
        writeFromNode(ASSIST_LEVEL_MID, m_nodes[5]->getY() / power);
}

void AssistLevelGraph::node9XChanged()
{
    if (m_cadence)
        writeFromNode(PEDAL_SPEED_MAP_END, m_nodes[9]->getX());
}

void AssistLevelGraph::node9YChanged()
{
    const double power = powerOf(REFERENCE_PAS_POWER);
    // A height of 0 is never written for the high anchor.
    if (m_cadence && m_nodes[9]->getY() > 0 && validDivisor(power))
        writeFromNode(ASSIST_LEVEL_HIGH, m_nodes[9]->getY() / power);
}

void AssistLevelGraph::node10XChanged()
{
    writeFromNode(THROTTLE_MAX, m_nodes[10]->getX());
}

void AssistLevelGraph::node10YChanged()
{
    const double power = powerOf(REFERENCE_PAS_POWER);
    // Linked only in the non-cadence mode, where node 10 ends level 1 and its height is the low
    // anchor's power.
    if (validDivisor(power))
        writeFromNode(ASSIST_LEVEL_LOW, m_nodes[10]->getY() / power);
}

void AssistLevelGraph::node14XChanged()
{
    writeFromNode(THROTTLE_MAX, m_nodes[14]->getX());
}

void AssistLevelGraph::node14YChanged()
{
    const double power = powerOf(REFERENCE_PAS_POWER);
    if (validDivisor(power))
        writeFromNode(ASSIST_LEVEL_MID, m_nodes[14]->getY() / power);
}

void AssistLevelGraph::node18XChanged()
{
    writeFromNode(THROTTLE_MAX, m_nodes[18]->getX());
}

void AssistLevelGraph::node18YChanged()
{
    // The height is written as watts straight into the reference power, and only when it is
    // positive.
    if (m_nodes[18]->getY() > 0)
        writeFromNode(REFERENCE_PAS_POWER, m_nodes[18]->getY());
}

void AssistLevelGraph::node27YChanged()
{
    // Inverts the start point of level 9, which sits at offset / 100 of the high anchor's power:
    // with that power at 500 W, a height of 250 writes 50.
    const double full = registerValue(ASSIST_LEVEL_HIGH) * powerOf(REFERENCE_PAS_POWER);
    if (validDivisor(full))
        writeFromNode(PEDAL_SPEED_MAP_OFFSET, 100 * m_nodes[27]->getY() / full);
}

#ifndef DRAGGABLEGRAPH_H
#define DRAGGABLEGRAPH_H

#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QList>
#include <QPointer>
#include <QString>

#include "registerbinding.h"

class DraggableGraph;
class DraggableGraphEdge;
class DraggableGraphNode;
class DraggableGraphShading;
class DraggableGraphSpinbox;
class DraggableGraphText;
class Kestrovaine;
class Parameter;
class QGraphicsScene;

// The axes of a draggable graph: both axis lines, their names, the grid and
// the tick labels. Made by DraggableGraph::setScale(); drawn at z 0.
class DraggableGraphAxes : public QGraphicsItem
{
public:
    DraggableGraphAxes(DraggableGraph* graph, int domain, int range, QString xName, int xNameOffset,
                       QString yName, int yNameOffset, int xDivisions, int yDivisions);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int getDomain() const { return m_domain; }
    int getRange() const { return m_range; }

    // Grid positions in scene pixels (int arithmetic, truncated toward zero):
    // line i of the y grid, line j of the x grid; i and j count from 1.
    static int gridY(int i, int plotHeight, int divisions);
    static int gridX(int j, int plotWidth, int divisions);
    // Tick label texts of line i of the y grid and line j of the x grid.
    static QString yLabel(int i, int range, int divisions);
    static QString xLabel(int j, int domain, int divisions);
    // Baseline x of a y label: labels of whole steps stand further left.
    static int yLabelX(const QString& label, int range, int divisions);

private:
    DraggableGraph* m_graph;
    int m_domain;
    int m_range;
    QString m_xName;
    int m_xNameOffset;
    QString m_yName;
    int m_yNameOffset;
    QString m_monospaceFamily;
    QString m_sansFamily;
    int m_plotWidth;
    int m_plotHeight;
    int m_margin;
    int m_height;
    int m_xDivisions;
    int m_yDivisions;
};

// Base view of every curve editor: a QGraphicsView with one scene that maps a
// plot area in value units (x from 0 to the domain, y from 0 to the range)
// onto scene pixels, draws axes with grid and labels, a title in its
// background, and creates the items that live on the plot.
//
// Geometry: the plot origin (value 0, 0) is scene point (0, 0); x grows to the
// right and y upward in value units (downward in the scene). The scene
// rectangle is (-margin, margin - height, width, height): top margin, header
// strip (band labels), plot, bottom margin. Sizes are fixed at construction;
// plotWidth() = width - 2 margin, plotHeight() = height - 2 margin - header.
// Value to pixel: px = plotWidth * x / domain, py = -plotHeight * y / range.
//
// Use by an editor:
//   1. Construct with the protected constructor giving the four sizes.
//   2. In initialize(Kestrovaine*): bindDevice(device), setTitle(...),
//      setScale(...) once, then addNode / addEdge / addShading / addSpinbox /
//      addText. The scene owns every item; the pointers returned stay valid
//      for the life of the view. Every creator except addEdge returns null
//      before setScale; addNode also returns null for a point outside the
//      plot after clamping (y below 0, not a number).
//   3. Bind registers by the register binding rule (RegisterBinding): a
//      register-to-item slot compares with sameValue() first, places the item
//      and corrects the register with writeBack(); an item-to-register slot
//      writes with writeRegister(). Neither writes while a read reply is
//      being stored; override applyReadCorrections() to run the register
//      slots once more after the reply (it runs as described in
//      RegisterBinding).
class DraggableGraph : public QGraphicsView
{
    Q_OBJECT

public:
    explicit DraggableGraph(QWidget* parent = nullptr);
    ~DraggableGraph() override;

    // Adds the axes and fixes domain and range; null (and no change) when the
    // axes are present already.
    DraggableGraphAxes* setScale(int domain, int range, QString xName, int xNameOffset, QString yName,
                                 int yNameOffset, int xDivisions, int yDivisions);
    // Domain or range while the axes are present, -1 otherwise.
    int getDomain() const;
    int getRange() const;

    DraggableGraphNode* addNode(double x, double y, QColor fill1, QColor fill2, bool xFixed, bool yFixed,
                                bool visible, bool diamond);
    DraggableGraphEdge* addEdge(DraggableGraphNode* source, DraggableGraphNode* dest, QColor color, int z);
    // Replaces the edge by a new one between the same nodes. The old edge
    // leaves the scene but stays in its nodes' edge lists; the view deletes
    // it when it is destroyed.
    DraggableGraphEdge* changeEdgeColor(DraggableGraphEdge* edge, QColor color, int z);
    // Takes the item out of the scene without deleting it now (the view
    // deletes it when it is destroyed). Removing the axes lets setScale run
    // again.
    void removeSceneItem(DraggableGraphEdge* edge);
    void removeSceneItem(DraggableGraphNode* node);
    void removeSceneItem(DraggableGraphAxes* axes);

    DraggableGraphShading* addShading(double xStart, double yStart, double xEnd, double yEnd, QColor color,
                                      QString label, double labelStart, double labelEnd);
    DraggableGraphSpinbox* addSpinbox(double x, int width, int height);
    DraggableGraphText* addText(double xStart, double yStart, double xEnd, double yEnd, QString text,
                                QFlags<Qt::AlignmentFlag> alignment);

    QString getTitle() const;
    void setTitle(const QString& title);

    int sceneWidth() const { return m_width; }
    int sceneHeight() const { return m_height; }
    int margin() const { return m_margin; }
    int header() const { return m_header; }
    int plotWidth() const { return m_width - 2 * m_margin; }
    int plotHeight() const { return m_height - 2 * m_margin - m_header; }
    QString monospaceFamily() const { return m_monospaceFamily; }
    QString sansFamily() const { return m_sansFamily; }

    // Deepest nesting of the editor's guarded slots seen so far (a drag or a
    // register change runs slots inside slots; the nesting is bounded).
    int deepestSlotNesting() const { return m_deepestNesting; }

    // The node that a left-button press at a scene point reaches (null when
    // it reaches none), so that nodes lying on one another can each be
    // grabbed. Of the nodes the press can move (drawn, not fixed on both
    // axes, the point within their hit area) it reaches the one whose centre
    // lies nearest the point. Nodes whose centres lie within OverlapDistance
    // pixels of that one stand on one spot: there the press reaches the node
    // drawn in front, unless the last press reached one of them; then it
    // reaches the next one after that, round and round in the order the
    // nodes were made, the last made first. The node pressed comes to the
    // front. So each press on such a spot, a click as well as a drag,
    // passes on to the next node there.
    DraggableGraphNode* nodeForPress(const QPointF& scenePoint) const;
    static constexpr double OverlapDistance = 2.0;

protected:
    // For editors: the scene and view settings derived from their own sizes.
    DraggableGraph(QWidget* parent, int width, int height, int margin, int header);

    void drawBackground(QPainter* painter, const QRectF& rect) override;
    // Brings the node a press reaches (nodeForPress) in front of the other
    // nodes under it before the scene hands the press on; then a number
    // being typed elsewhere in the window is taken.
    void mousePressEvent(QMouseEvent* event) override;

    // Register binding.
    void bindDevice(Kestrovaine* device);
    Kestrovaine* deviceModel() const { return m_binding->device(); }
    RegisterBinding* binding() const { return m_binding; }
    Parameter* parameter(int address) const;
    double registerValue(int address) const;
    bool isStoringReply() const { return m_binding->isStoringReply(); }
    static bool sameValue(double a, double b) { return RegisterBinding::sameValue(a, b); }
    // Item to register (refused while a reply is being stored).
    bool writeRegister(Parameter* parameter, double value) { return m_binding->write(parameter, value); }
    // Register to item to register: cuts the editor's own link from the
    // register's signal, writes the item's value when it differs from the
    // register's display value, and remakes the link (last among the
    // signal's receivers) when it existed.
    template <typename Editor>
    bool writeBack(Parameter* parameter, double value, void (Parameter::*signal)(), Editor* editor,
                   void (Editor::*slot)())
    {
        if (!parameter)
            return false;
        const bool linked = QObject::disconnect(parameter, signal, editor, slot);
        const bool wrote = m_binding->writeBack(parameter, value);
        if (linked)
            QObject::connect(parameter, signal, editor, slot);
        return wrote;
    }
    // Runs body with the link from sender's signal to the editor's slot cut,
    // and remakes the link (last among the signal's receivers) when it
    // existed: the dependants rule, placing an item without writing its
    // register.
    template <typename Sender, typename Signal, typename Editor, typename Body>
    static void withLinkCut(Sender* sender, Signal signal, Editor* editor, void (Editor::*slot)(), Body body)
    {
        const bool linked = QObject::disconnect(sender, signal, editor, slot);
        body();
        if (linked)
            QObject::connect(sender, signal, editor, slot);
    }
    // Runs the register slots once more after a read reply has been stored.
    virtual void applyReadCorrections();

    // Nesting guard of the editor's slots: a slot enters with
    // `SlotNesting nesting(this); if (!nesting) return;`.
    class SlotNesting
    {
    public:
        explicit SlotNesting(DraggableGraph* graph);
        ~SlotNesting();
        explicit operator bool() const { return m_allowed; }

    private:
        DraggableGraph* m_graph;
        bool m_allowed;
    };
    static constexpr int MaxSlotNesting = 64;

private:
    void setUp(int width, int height, int margin, int header);
    void retire(QGraphicsItem* item);

    QString m_monospaceFamily;
    QString m_sansFamily;
    int m_domain = 0;
    int m_range = 0;
    QString m_title;
    QGraphicsScene* m_scene = nullptr;
    bool m_axesPresent = false;
    int m_width = 400;
    int m_height = 280;
    int m_margin = 40;
    int m_header = 40;
    RegisterBinding* m_binding = nullptr;
    QList<QGraphicsItem*> m_retired;
    // Every node made, in the order made, and the node the last press reached.
    QList<DraggableGraphNode*> m_nodes;
    QPointer<DraggableGraphNode> m_lastPressed;
    int m_nesting = 0;
    int m_deepestNesting = 0;
};

#endif // DRAGGABLEGRAPH_H

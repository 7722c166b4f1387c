/*
 * Lays out a live screen with labels, a delay chart and a list on a 320-point wide design, and
 * serves the list's rows. loadView builds the widgets and makes this object the table's data
 * source and delegate; viewDidLoad then fills in the title and starts with an empty list. A result
 * line takes two steps: appendResultLine stores it, and reloadLines makes the table ask for its
 * rows again. Lines are stored in arrival order and turned round only when a cell is filled, so
 * the newest shows on top.
 */
#include "ui/measure/live/NQDelayLinesViewController.h"

#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"
#include "ui/measure/widgets/NQScrollingDesignView.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>

namespace {

// Design positions (320-point design).
constexpr qreal Margin = 12;
// Two columns fill the width between the margins: 12 + 142 = 154, a gap of 12, then 166 + 142 =
// 308, which leaves 12 at the right edge.
constexpr qreal ColumnWidth = 142;
constexpr qreal SecondColumn = 166;
constexpr qreal CaptionWidth = 78;
// Four rows of 24 run from 36 to 132, clear of the chart at 144; the chart ends at 264, clear of
// the list at 272. A further row means moving ChartTop and ListTop as well.
constexpr qreal StatsTop = 36;
constexpr qreal StatsRow = 24;
constexpr qreal ChartTop = 144;
constexpr qreal ChartHeight = 120;
constexpr qreal ListTop = 272;
// The list takes the rest of the window and shrinks with it down to four
// lines (and its bottom margin): only in a window shorter than the smallest
// one the application opens does the screen itself scroll.
constexpr qreal ListBottomMargin = 4;
// 4 * 18 + 4 = 76, which makes the whole design at least 272 + 76 = 348 points high.
constexpr qreal MinimumListHeight = 4 * NQDelayLinesViewController::LineRowHeight + ListBottomMargin;

const QColor ValueColor = QColor::fromRgbF(1.0f, 0.49f, 0.18f, 1.0f);
const QColor CaptionColor = QColor(0x55, 0x55, 0x55);

// The canvas becomes the label's parent and so deletes it; the members only point to the labels.
QLabel* makeLabel(NQDesignCanvas* canvas, const QString& name, const QColor& color, const QString& text = {})
{
    auto* label = new QLabel(text, canvas);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

NQDelayLinesViewController::NQDelayLinesViewController(Captions captions)
    : m_captions(std::move(captions))
{
}

// Returns the formatted local time itself, not a pattern.
QString NQDelayLinesViewController::getTimeFormat()
{
    return QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("HH:mm:ss.zzz"));
}

void NQDelayLinesViewController::loadView()
{
    auto* view = new NQScrollingDesignView(ListTop + MinimumListHeight);
    NQDesignCanvas* canvas = view->canvas();

    // The target line: caption, name and the network type.
    m_hostAddress = makeLabel(canvas, QStringLiteral("hostAddress"), CaptionColor, QStringLiteral("目标:"));
    canvas->place(m_hostAddress, QRectF(Margin, 8, 40, 22), 13);
    m_hostName = makeLabel(canvas, QStringLiteral("hostName"), Qt::black);
    canvas->place(m_hostName, QRectF(Margin + 40, 8, 186, 22), 13);
    m_networkType = new NQNetWorkTypeLabel(canvas);
    m_networkType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    canvas->place(m_networkType, QRectF(240, 8, 68, 22), 13);

    // The counters: two columns of caption and value.
    struct Cell {
        // Address of the member that receives the new label, so one loop can both create the
        // labels and fill in the members.
        QLabel** value;
        const char* name;
        QString caption;
        int row;
        int column;
    };
    const QList<Cell> cells = {
        {&m_successCnt, "successCnt", m_captions.success, 0, 0},
        {&m_failureCnt, "failureCnt", m_captions.failure, 0, 1},
        {&m_avgDelay, "avgDelay", m_captions.average, 1, 0},
        {&m_packageLost, "packageLost", m_captions.loss, 1, 1},
        {&m_pingDelay, "pingDelay", m_captions.delay, 2, 0},
        {&m_loopTimes, "loopTimes", m_captions.progress, 2, 1},
    };
    // For example, loopTimes in row 2, column 1 gets its caption at x 166, y 36 + 2 * 24 = 84, and
    // its value at x 244 with 142 - 78 = 64 points of width.
    for (const Cell& cell : cells) {
        const qreal x = cell.column == 0 ? Margin : SecondColumn;
        const qreal y = StatsTop + cell.row * StatsRow;
        QLabel* caption = makeLabel(canvas, QString(), CaptionColor, cell.caption);
        canvas->place(caption, QRectF(x, y, CaptionWidth, 22), 12);
        *cell.value = makeLabel(canvas, QString::fromLatin1(cell.name), ValueColor);
        canvas->place(*cell.value, QRectF(x + CaptionWidth, y, ColumnWidth - CaptionWidth, 22), 15);
    }
    // The elapsed time takes the fourth row, y 108. It has no neighbour in the second column, so
    // its value may be 120 wide.
    m_taskElapse = makeLabel(canvas, QStringLiteral("taskElapse"), CaptionColor, QStringLiteral("测试时长"));
    canvas->place(m_taskElapse, QRectF(Margin, StatsTop + 3 * StatsRow, CaptionWidth, 22), 12);
    m_taskTimerLabel = new NQTimerLabel(canvas);
    canvas->place(m_taskTimerLabel, QRectF(Margin + CaptionWidth, StatsTop + 3 * StatsRow, 120, 22), 15);

    m_lineChart = new NQLineChartView(canvas);
    canvas->place(m_lineChart, QRectF(Margin - 2, ChartTop, 300, ChartHeight));

    m_resultTableView = new TableView(TableView::Style::Plain, canvas);
    m_resultTableView->setDataSource(this);
    m_resultTableView->setDelegate(this);
    m_resultTableView->setRowHeight(LineRowHeight);
    view->setFillChild(m_resultTableView, Margin - 2, ListTop, 300, ListBottomMargin);

    setView(view);
}

void NQDelayLinesViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();
    setTitle(m_captions.screenTitle);
    // The chart and the table exist only once loadView has run.
    m_lineChart->setTitleText(ChartTitle);
    m_resultArray.clear();
    m_resultTableView->reloadData();
}

// Only stores the line; the table shows it after reloadLines.
void NQDelayLinesViewController::appendResultLine(const QString& line)
{
    m_resultArray.append(line);
}

void NQDelayLinesViewController::reloadLines()
{
    // There is no table before loadView has run.
    if (m_resultTableView)
        m_resultTableView->reloadData();
}

// Reads the texts back through the table's cells rather than from m_resultArray. A row without a
// cell gives an empty string, so positions still match rows.
QStringList NQDelayLinesViewController::shownLines() const
{
    QStringList lines;
    if (!m_resultTableView)
        return lines;
    for (int r = 0; r < m_resultTableView->numberOfRowsInSection(0); ++r) {
        TableViewCell* cell = m_resultTableView->cellForRowAtIndexPath({0, r});
        lines << (cell ? cell->textLabel()->text() : QString());
    }
    return lines;
}

int NQDelayLinesViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    // One empty row stands for the empty list.
    return m_resultArray.isEmpty() ? 1 : int(m_resultArray.size());
}

int NQDelayLinesViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return LineRowHeight;
}

TableViewCell* NQDelayLinesViewController::tableViewCellForRowAtIndexPath(TableView* tableView,
                                                                          const IndexPath& indexPath)
{
    // A reused cell keeps its font and colour, so these are set only on creation, while the text
    // is written on each call.
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(LineCellIdentifier);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::Style::Value1, LineCellIdentifier);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        QFont font = cell->textLabel()->font();
        font.setPixelSize(10);
        cell->textLabel()->setFont(font);
        QPalette palette = cell->textLabel()->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f));
        cell->textLabel()->setPalette(palette);
    }
    const qsizetype count = m_resultArray.size();
    // With five lines, row 0 shows index 4 and row 4 shows index 0. With no lines, the single
    // placeholder row gives -1, which the range check turns into an empty text.
    const qsizetype line = count - 1 - indexPath.row;
    cell->textLabel()->setText(line >= 0 && line < count ? m_resultArray.at(line) : QString());
    return cell;
}

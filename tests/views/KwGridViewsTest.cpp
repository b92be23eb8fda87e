/*
 * Tests the matrix grid view and the cell grid view by driving them with the press, drag, release
 * and move helpers from the GUI test support, then reading back cell states, reported values, undo
 * steps or drawn pixels. MatrixFixture wires one matrix into one view. Its cells() and cx()/cy()
 * helpers let each case give a whole expected grid and aim a press at a cell's centre. The edit
 * mode is read from reservedWords[0] and the draw mode from reservedWords[1]. The cell grid tests
 * build a frame whose owner hands out system info with an undo manager, so snapshot undo steps can
 * be counted.
 */
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwDataMatrixPolyFloat.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/views/KwCellGridView.h"
#include "framework/gui/views/KwMatrixGridView.h"

#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A 4 x 2 grid (four steps of two values) with four states on an 80 x 40 view at (10, 20): cells of 20 x 20.
struct MatrixFixture : ::testing::Test
{
    // Runs before each test, so every test starts in step-and-fill mode unless it overwrites
    // reservedWords[0] itself.
    void SetUp() override
    {
        matrix.setDimensions(4, 2, 1, 4);
        view.matrix = &matrix;
        matrix.reservedWords[0] = KwMatrixGridView::kStepAndFill;
    }
    // The grid read column by column: [column][row].
    std::vector<std::vector<uint64_t>> cells()
    {
        // Indexed [column][row], so a Grid literal lists each column as {row 0, row 1}; {{0, 0},
        // {0, 0}, {0, 1}, {0, 0}} means only column 2, row 1 holds 1.
        std::vector<std::vector<uint64_t>> out(4, std::vector<uint64_t>(2));
        for (uint64_t c = 0; c < 4; ++c)
            for (uint64_t r = 0; r < 2; ++r)
                out[c][r] = matrix.getCell(c, r);
        return out;
    }
    // Centre of a cell: the view's left or top edge, plus 20 per cell, plus half a cell; cx(2) =
    // 10 + 40 + 10 = 60 and cy(1) = 20 + 20 + 10 = 50.
    static int cx(int c) { return 10 + 20 * c + 10; }
    static int cy(int r) { return 20 + 20 * r + 10; }

    // Declared before the view, so the matrix the view points at is destroyed after the view.
    KwDataMatrixPolyFloat matrix{nullptr};
    KwMatrixGridView view{CRect(10, 20, 90, 60), nullptr, 0, nullptr};
};

using Grid = std::vector<std::vector<uint64_t>>;
} // namespace

TEST_F(MatrixFixture, CellUnderACoordinateStaysInTheGrid)
{
    struct Case
    {
        int x;
        uint64_t column;
    };
    // Column 0 covers x 10..29 and column 1 starts at 30; 89 and the right edge 90 fall in column
    // 3; points past either side clamp to the first or last column.
    const Case columns[] = {{10, 0}, {29, 0}, {30, 1}, {89, 3}, {90, 3}, {500, 3}, {0, 0}, {-40, 0}};
    for (const Case& c : columns)
        EXPECT_EQ(view.columnAt(c.x), c.column) << c.x;
    // Row 1 ends at the bottom edge, y 59, row 0 ends at y 39, and a y above the view clamps to
    // row 0.
    EXPECT_EQ(view.rowAt(20 + 39), 1u);
    EXPECT_EQ(view.rowAt(20 + 19), 0u);
    EXPECT_EQ(view.rowAt(5), 0u);
    // More columns than pixels: cells of no width, no division by zero.
    matrix.setDimensions(200, 2, 1, 4);
    EXPECT_EQ(view.columnAt(50), 0u);
    // With no columns or rows, lookups still give 0, and a press inside the view is still reported
    // as handled.
    matrix.setDimensions(0, 0, 1, 4);
    EXPECT_EQ(view.columnAt(50), 0u);
    EXPECT_EQ(press(view, 50, 30), kMouseEventHandled);
}

TEST_F(MatrixFixture, StatesWrapInBothDirections)
{
    matrix.setCell(0, 0, 3);
    // Four states 0..3: stepping up from 3 gives 0, and stepping down from 0 gives 3.
    EXPECT_EQ(matrix.incrementCell(0, 0), 0);
    EXPECT_EQ(matrix.decrementCell(0, 0), 3);
}

TEST_F(MatrixFixture, StepAndFillClicksRowsAndColumns)
{
    struct Case
    {
        const char* what;
        int column;
        int row;
        long buttons;
        Grid expected;
    };
    const Case cases[] = {
        {"click steps up", 2, 1, kLButton, {{0, 0}, {0, 0}, {0, 1}, {0, 0}}},
        {"right click steps down", 2, 1, kRButton, {{0, 0}, {0, 0}, {0, 3}, {0, 0}}},
        {"shift fills the row", 2, 1, kLButton | kShift, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}},
        {"control fills the column", 2, 1, kLButton | kControl, {{0, 0}, {0, 0}, {1, 1}, {0, 0}}},
        {"double click does not fill", 2, 1, kLButton | kShift | kDoubleClick, {{0, 0}, {0, 0}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases)
    {
        // init() returns every cell to 0, so each case starts from an empty grid; the release
        // after each press ends that press's drag.
        matrix.init();
        EXPECT_EQ(press(view, cx(c.column), cy(c.row), c.buttons), kMouseEventHandled) << c.what;
        EXPECT_EQ(cells(), c.expected) << c.what;
        release(view, cx(c.column), cy(c.row));
    }
    // A drag paints the pressed state; with shift the whole row of each cell passed.
    matrix.init();
    // Trace: the press steps (0, 0) to 1; the plain drag paints (1, 0); the shift drag to (3, 1)
    // fills all of row 1; the control drag to (2, 0) then fills column 2.
    press(view, cx(0), cy(0));
    drag(view, cx(1), cy(0));
    drag(view, cx(3), cy(1), kLButton | kShift);
    EXPECT_EQ(cells(), (Grid{{1, 1}, {1, 1}, {0, 1}, {0, 1}}));
    drag(view, cx(2), cy(0), kLButton | kControl);
    EXPECT_EQ(cells(), (Grid{{1, 1}, {1, 1}, {1, 1}, {0, 1}}));
}

TEST_F(MatrixFixture, MoveModeCarriesTheValueAlong)
{
    matrix.reservedWords[0] = KwMatrixGridView::kMove;
    // Row 1 starts as 3, 1, 2, 0 across the columns.
    matrix.setCell(0, 1, 3);
    matrix.setCell(1, 1, 1);
    matrix.setCell(2, 1, 2);
    EXPECT_EQ(press(view, cx(0), cy(1)), kMouseEventHandled);
    drag(view, cx(0) + 5, cy(1)); // still the same cell: no swap
    // Each entry into a new cell swaps the carried 3 forward: 1, 3, 2, 0, then 1, 2, 3, 0, and
    // finally 1, 2, 0, 3.
    drag(view, cx(1), cy(1));
    drag(view, cx(2), cy(1));
    drag(view, cx(3), cy(1));
    // Each passed cell took the value of the cell entered after it.
    EXPECT_EQ(cells(), (Grid{{0, 1}, {0, 2}, {0, 0}, {0, 3}}));
    // Step and move: the press steps the cell, then it travels.
    matrix.init();
    matrix.reservedWords[0] = KwMatrixGridView::kStepAndMove;
    // The press steps (1, 0) from 0 to 1, and the drag down carries that 1 into (1, 1), leaving 0
    // behind.
    press(view, cx(1), cy(0));
    drag(view, cx(1), cy(1));
    EXPECT_EQ(cells(), (Grid{{0, 0}, {0, 1}, {0, 0}, {0, 0}}));
    EXPECT_EQ(view.paintValue, 1u);
}

TEST_F(MatrixFixture, PaintModeCopiesThePressedState)
{
    matrix.reservedWords[0] = KwMatrixGridView::kPaint;
    matrix.setCell(3, 0, 2);
    // In paint mode the press does not step the cell; it only takes the cell's state 2 as the
    // value that the drags write.
    press(view, cx(3), cy(0));
    EXPECT_EQ(view.paintValue, 2u);
    drag(view, cx(1), cy(1));
    drag(view, cx(0), cy(0));
    EXPECT_EQ(cells(), (Grid{{2, 0}, {0, 2}, {0, 0}, {2, 0}}));
    // Another mode value changes nothing on the press.
    matrix.reservedWords[0] = 9;
    press(view, cx(2), cy(0));
    EXPECT_EQ(matrix.getCell(2, 0), 0u);
}

TEST_F(MatrixFixture, ShiftRightRaisesEveryCellAndIsNotHandled)
{
    // A shift right click raises every cell by one with wrap-around, so this 3 becomes 0. It
    // returns not handled and leaves pressed at 0, so no drag edit follows.
    matrix.setCell(1, 1, 3);
    EXPECT_EQ(press(view, cx(0), cy(0), kRButton | kShift), kMouseEventNotHandled);
    EXPECT_EQ(cells(), (Grid{{1, 1}, {1, 0}, {1, 1}, {1, 1}}));
    EXPECT_EQ(view.pressed, 0);
}

// The press flag stayed set after the button went up, so a later hover over the view kept painting.
TEST_F(MatrixFixture, ReleaseEndsTheEditingDrag)
{
    press(view, cx(0), cy(0));
    release(view, cx(0), cy(0));
    EXPECT_EQ(view.pressed, 0);
    // A move with no button after the release is answered this way, and the cell it passes over
    // keeps 0.
    EXPECT_EQ(drag(view, cx(2), cy(0), 0), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(matrix.getCell(2, 0), 0u);
}

TEST_F(MatrixFixture, PressesOutsideHiddenOrWithoutMatrixAreNotHandled)
{
    // x 9 is one pixel left of the view.
    EXPECT_EQ(press(view, 9, 30), kMouseEventNotHandled);
    EXPECT_EQ(press(view, 90, 60), kMouseEventHandled); // edges included
    release(view, 90, 60);
    view.setVisible(false);
    EXPECT_EQ(press(view, 30, 30), kMouseEventNotHandled);
    view.setVisible(true);
    // Without a matrix, presses are not handled and drags get the no-follow-up answer.
    view.matrix = nullptr;
    EXPECT_EQ(press(view, 30, 30), kMouseEventNotHandled);
    EXPECT_EQ(drag(view, 30, 30), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
}

TEST_F(MatrixFixture, CellsDrawTheirStatesFrames)
{
    // Four frames of 20 x 20: frame f is (60 x (f + 1), 0, 0) with a magenta (transparent) corner.
    std::unique_ptr<CBitmap, ForgetView> strip(new CBitmap(20, 80));
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
            {
                const uint32_t red = x < 3 && y < 3 ? 255u : static_cast<uint32_t>(60 * (f + 1));
                const uint32_t blue = x < 3 && y < 3 ? 255u : 0u;
                // Packed as opaque 0xAARRGGBB, with red in bits 16..23 and blue in bits 0..7.
                strip->getSurface()->setPixel(x, f * 20 + y, 0xFF000000u | (red << 16) | blue);
            }
    view.bitmap = strip.get();
    // States 0, 1, 3 and 2, so with frame per state the cells show red 60, 120, 240 and 180.
    matrix.setCell(0, 0, 0);
    matrix.setCell(1, 0, 1);
    matrix.setCell(2, 0, 3);
    matrix.setCell(3, 1, 2);
    struct Case
    {
        int64_t drawMode;
        int32_t skipZero;
        uint32_t cell00; // the colour in cell (0, 0), then (1, 0), (2, 0), (3, 1)
        uint32_t cell10;
        uint32_t cell20;
        uint32_t cell31;
        uint32_t corner10; // the magenta corner of cell (1, 0)
    };
    const uint32_t none = 0u;
    // Observed per case: skipZero leaves state-0 cells empty and shows the frame one below each
    // state; mode 1 leaves the magenta corner undrawn; mode 2 gives every colour at about half
    // strength; mode 3 draws nothing.
    const Case cases[] = {
        {0, 0, rgb(60, 0, 0), rgb(120, 0, 0), rgb(240, 0, 0), rgb(180, 0, 0), rgb(255, 0, 255)},
        {0, 1, none, rgb(60, 0, 0), rgb(180, 0, 0), rgb(120, 0, 0), rgb(255, 0, 255)},
        {1, 0, rgb(60, 0, 0), rgb(120, 0, 0), rgb(240, 0, 0), rgb(180, 0, 0), none},
        {2, 0, rgb(30, 0, 0), rgb(60, 0, 0), rgb(120, 0, 0), rgb(90, 0, 0), rgb(128, 0, 128)},
        {3, 0, none, none, none, none, none},
    };
    for (const Case& c : cases)
    {
        matrix.reservedWords[1] = c.drawMode;
        view.skipZero = c.skipZero;
        // Large enough to hold the view's right edge 90 and bottom edge 60.
        KwPixelSurface surface(100, 70);
        CDrawContext context(&surface);
        view.draw(&context);
        if (c.drawMode == 0 && c.skipZero == 0)
            surface.writePng(snapshotPath("matrixgrid"));
        // Compares only the blue, green and red bytes (shifts 0, 8, 16), ignores alpha, and allows
        // a difference of 1 per channel.
        const auto near = [](uint32_t a, uint32_t b)
        {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > 1)
                    return false;
            return true;
        };
        EXPECT_PRED2(near, rgbAt(surface, 10 + 10, 20 + 10), c.cell00) << c.drawMode << " " << c.skipZero;
        EXPECT_PRED2(near, rgbAt(surface, 30 + 10, 20 + 10), c.cell10) << c.drawMode << " " << c.skipZero;
        EXPECT_PRED2(near, rgbAt(surface, 50 + 10, 20 + 10), c.cell20) << c.drawMode << " " << c.skipZero;
        EXPECT_PRED2(near, rgbAt(surface, 70 + 10, 40 + 10), c.cell31) << c.drawMode << " " << c.skipZero;
        // (31, 21) lies inside the 3 x 3 corner of cell (1, 0), whose top-left is (30, 20).
        EXPECT_PRED2(near, rgbAt(surface, 30 + 1, 20 + 1), c.corner10) << c.drawMode << " " << c.skipZero;
    }
}

namespace
{
struct CountingParent : CControlListener
{
    // Keeps every reported value in order, so a press that hits two cells shows up as two entries.
    void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
    std::vector<float> values;
};
struct UndoPlugin : KwUndoPlugin
{
    float getParameter(int32_t) override { return 0.0f; }
    void setParameter(int32_t, float) override {}
    void writePresetFile(KwChunk&, int, KwPresetRecord*) override {}
    int loadPresetChunk(KwChunk&, int) override { return 0; }
};
// Gives the frame the test's system info, so the grid can reach the undo manager through frame,
// owner and info.
struct InfoOwner : KwFrameOwner
{
    KwSystemInfo* info = nullptr;
    KwSystemInfo* getSystemInfo() override { return info; }
};
} // namespace

TEST(CellGridView, PressSelectsEveryCellThatHoldsThePoint)
{
    UndoPlugin plugin;
    KwUndoManager manager;
    manager.plugin = &plugin;
    KwSystemInfo info(1, nullptr, nullptr, &manager);
    InfoOwner owner;
    owner.info = &info;
    KwFrame frame(CRect(0, 0, 200, 200), nullptr, &owner);
    KwDataMatrixPolyFloat undoTarget(nullptr);
    // A selector of 3 x 2 cells of 10 x 10 at origin (5, 5), its mouseable area at (100, 50).
    KwCellGridView grid(CRect(100, 50, 150, 80), nullptr, 0, &frame);
    grid.columns = 3;
    grid.rows = 2;
    grid.originX = 5;
    grid.originY = 5;
    grid.cellWidth = 10;
    grid.cellHeight = 10;
    CountingParent parent;
    grid.parent = &parent;
    grid.undoObject = &undoTarget;
    // -1 matches no cell, so getValue stays -1 whenever a press hits nothing.
    grid.setValue(-1.0f);

    struct Case
    {
        int lx;
        int ly;
        std::vector<float> told;
    };
    const Case cases[] = {
        {17, 12, {1.0f}}, {15, 12, {0.0f, 1.0f}}, // the shared edge: both cells, the later index stays
        {2, 2, {}},       {35, 25, {5.0f}},       {36, 26, {}},
    };
    for (const Case& c : cases)
    {
        parent.values.clear();
        grid.setValue(-1.0f);
        // press answers 1 in every case, hit or miss.
        EXPECT_EQ(grid.press(CPoint(100 + c.lx, 50 + c.ly)), 1);
        EXPECT_EQ(parent.values, c.told) << c.lx << "," << c.ly;
        EXPECT_EQ(grid.getValue(), c.told.empty() ? -1.0f : c.told.back());
    }
    EXPECT_EQ(manager.stepCount(), 0u); // undo mode 0
    grid.undoMode = KwControl::kUndoSnapshot;
    // Local (15, 12) lies on the shared edge of cells 0 and 1, so snapshot mode records two steps.
    grid.press(CPoint(115, 62));
    ASSERT_EQ(manager.stepCount(), 2u); // one step per cell hit
    EXPECT_EQ(manager.stepAt(0)->object, &undoTarget);
    // Outside the mouseable area: no cell, the answer is still 1.
    parent.values.clear();
    EXPECT_EQ(grid.press(CPoint(10, 10)), 1);
    EXPECT_TRUE(parent.values.empty());

    // Negative sizes count from the origin backwards: cell 0 spans 15..5 here.
    grid.cellWidth = -10;
    grid.originX = 15;
    parent.values.clear();
    // Local x 7 lies in cell 0's span 15..5, and y 8 is row 0 with origin 5, so the index is 0.
    grid.plainPress(CPoint(100 + 7, 50 + 8));
    EXPECT_EQ(parent.values, (std::vector<float>{0.0f}));
    EXPECT_EQ(manager.stepCount(), 2u); // plain presses record no undo
}

TEST(CellGridView, PlainPressIsRelativeToTheViewAndAnEmptyGridHitsNothing)
{
    KwCellGridView grid(CRect(100, 50, 150, 80), nullptr, 0, nullptr);
    grid.columns = 3;
    grid.rows = 2;
    grid.cellWidth = 10;
    grid.cellHeight = 10;
    CountingParent parent;
    grid.parent = &parent;
    // The mouseable area widened by margins: a press there is relative to the view, not the area.
    CRect bounds(100, 50, 150, 80);
    // Widens the mouseable area 20 pixels to the left, so its left edge moves to 80; setBounds
    // applies the margin.
    grid.mouseMargins[0] = 20;
    grid.setBounds(bounds);
    // Relative to the view's left edge 100, local x 12 is column 1 with origin 0, and y 3 is row
    // 0, so the value is 1.
    grid.plainPress(CPoint(100 + 12, 50 + 3));
    EXPECT_EQ(parent.values, (std::vector<float>{1.0f}));
    parent.values.clear();
    grid.press(CPoint(100 + 12, 50 + 3)); // relative to the area (left 80): local x 32, past the last cell
    EXPECT_TRUE(parent.values.empty());
    grid.columns = 0;
    // With zero columns, even a point inside the view hits no cell.
    grid.plainPress(CPoint(101, 51));
    EXPECT_TRUE(parent.values.empty());
}

TEST_F(FrameFixture, CellGridTracksTheHoveredCell)
{
    auto* grid = new KwCellGridView(CRect(20, 20, 80, 60), nullptr, 0, frame.get());
    frame->addView(grid);
    grid->columns = 3;
    grid->rows = 2;
    grid->cellWidth = 20;
    grid->cellHeight = 20;
    grid->fillColor = CColor{200, 100, 0, 255};
    grid->fontColor = CColor{0, 200, 255, 255};
    grid->setValue(4.0f);
    // Local (45, 5) is column 2, row 0 of the 20 x 20 cells, which is cell 2.
    move(20 + 45, 20 + 5);
    grid->updateView();
    EXPECT_EQ(grid->hoverCell, 2u);
    EXPECT_TRUE(grid->isDirty());
    grid->setDirty(false);
    // Over no cell, the hovered cell and the dirty flag are left as they were.
    move(20 + 200, 20 + 5); // outside every cell: unchanged
    grid->updateView();
    EXPECT_EQ(grid->hoverCell, 2u);
    EXPECT_FALSE(grid->isDirty());
    KwPixelSurface surface(100, 80);
    CDrawContext context(&surface);
    grid->draw(&context);
    surface.writePng(snapshotPath("cellgrid"));
    // Value 4 is column 1, row 1; its centre at local (30, 30) is filled.
    EXPECT_EQ(rgbAt(surface, 20 + 30, 20 + 30), rgb(200, 100, 0)); // cell 4 selected
    // Local x 40 is the left edge of hovered cell 2, drawn in the font colour.
    EXPECT_EQ(rgbAt(surface, 20 + 40, 20 + 10), rgb(0, 200, 255)); // cell 2's outline
    EXPECT_EQ(rgbAt(surface, 20 + 10, 20 + 10), 0u);
}

} // namespace KW_TEST_FILE_ID

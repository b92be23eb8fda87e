/*
 * Integer points and rectangles that the kit lays out, hit-tests and invalidates with. The right
 * and bottom edges lie outside, so width is right - left, and right <= left or bottom <= top means
 * empty. bound and unite give the intersection and bounding box that the frame uses for clipping
 * and for its invalid region.
 */
#pragma once

#include <algorithm>
#include <cstdint>

// The kit's coordinates: whole pixels of the frame.
using CCoord = int32_t;

struct CPoint
{
    CPoint() = default;
    CPoint(CCoord px, CCoord py) : x(px), y(py) {}
    CPoint& offset(CCoord dx, CCoord dy)
    {
        x += dx;
        y += dy;
        return *this;
    }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }

    CCoord x = 0;
    CCoord y = 0;
};

// A rectangle from left/top (inside) to right/bottom (outside, as the kit counts them).
struct CRect
{
    CRect() = default;
    CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}

    CCoord width() const { return right - left; }
    CCoord height() const { return bottom - top; }
    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Keeps the size.
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    // Negative amounts grow the rectangle.
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    bool isEmpty() const { return right <= left || bottom <= top; }
    // The kit's test: right and bottom edges excluded.
    bool pointInside(const CPoint& p) const { return p.x >= left && p.y >= top && p.x < right && p.y < bottom; }
    // Every edge included.
    bool pointInsideInclusive(const CPoint& p) const
    {
        return p.x >= left && p.y >= top && p.x <= right && p.y <= bottom;
    }
    bool rectOverlap(const CRect& o) const
    {
        // Edges that only touch do not overlap: (0,0,10,10) and (10,0,20,10) give false, since
        // right 10 is not greater than left 10, while rectTouches gives true.
        return right > o.left && left < o.right && bottom > o.top && top < o.bottom;
    }
    // Overlap with touching edges counted.
    bool rectTouches(const CRect& o) const
    {
        return right >= o.left && left <= o.right && bottom >= o.top && top <= o.bottom;
    }
    // Intersection; an empty result when they do not overlap.
    CRect& bound(const CRect& o)
    {
        // Example: (0,0,10,10) bound (20,20,30,30) gives right max(20, 10) = 20 and bottom 20. The
        // result is an empty rectangle at (20,20), never one with inverted edges.
        left = std::max(left, o.left);
        top = std::max(top, o.top);
        right = std::max(left, std::min(right, o.right));
        bottom = std::max(top, std::min(bottom, o.bottom));
        return *this;
    }
    CRect& unite(const CRect& o)
    {
        // An empty side is ignored, so the default (0,0,0,0) region does not stretch a union out
        // to the origin.
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return *this = o;
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
        return *this;
    }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }

    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;
};

/*
 * Lays items out in wrapped rows and keeps cells only for those in view. A reload marks the frames
 * stale; the next layoutSubviews recomputes them from the data source and delegate, then
 * updateVisibleCells matches cells to the visible part. Scrolling just asks for another layout
 * pass, which uses the stored frames again. Cells move between visible_ and the pools in reuse_,
 * where dequeueReusableCell finds them by identifier. The selection is an index path held apart
 * from the cells, so it outlives scrolling and reloading.
 */
#include "platform/uikit/UICollectionView.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Items beyond this many per section are not laid out.
constexpr int kMaxItemsPerSection = 1'000'000;
} // namespace

UICollectionViewCell::UICollectionViewCell(std::string reuseIdentifier)
    : UIView(CGRect(0, 0, 50, 50)), reuseId_(std::move(reuseIdentifier)) {
    content_ = std::make_shared<UIView>(CGRect(0, 0, 50, 50));
    addSubview(content_);
}

void UICollectionViewCell::setSelected(bool on) {
    if (on == selected_)
        return;
    selected_ = on;
    setNeedsDisplay();
}

void UICollectionViewCell::layoutSubviews() {
    content_->setFrame(bounds());
}

UICollectionView::UICollectionView(const CGRect& frame, UICollectionViewFlowLayout layout)
    : UIScrollView(frame), layout_(layout) {
    tap_ = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& g) {
        if (auto path = indexPathForItemAtPoint(g.locationInView(this)))
            tapItem(*path);
    });
    // Recognising a tap must not cancel the touches of views inside the cells, such as a button
    // there.
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
}

void UICollectionView::setDelegate(std::weak_ptr<UICollectionViewDelegate> d) {
    delegate_ = std::move(d);
    // Item sizes come from the delegate, so a new one makes the stored frames stale.
    reloadData();
}

void UICollectionView::setLayout(const UICollectionViewFlowLayout& l) {
    layout_ = l;
    reloadData();
}

void UICollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

// Prefers the cell pooled last and lets it reset itself through prepareForReuse. A new cell is
// stamped with the identifier because retired cells are pooled under their own reuseIdentifier;
// without the stamp it would not be found again. A factory that returns null gives null here too.
std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(const std::string& identifier,
                                                                            NSIndexPath) {
    auto& pool = reuse_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    if (it == factories_.end() || !it->second)
        return nullptr;
    auto cell = it->second();
    if (cell)
        cell->setReuseIdentifier(identifier);
    return cell;
}

// Pools the cells at once but leaves frames_ alone, so numberOfItems and frameForItem answer from
// the old layout until the next layout pass.
void UICollectionView::reloadData() {
    needsReload_ = true;
    for (auto& [p, cell] : visible_) {
        cell->removeFromSuperview();
        cell->setSelected(false);
        reuse_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    setNeedsLayout();
}

void UICollectionView::computeLayout() {
    frames_.clear();
    // Cleared before the source and delegate are called, so that a reloadData made from one of
    // those calls stays pending for the next pass.
    needsReload_ = false;
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    const double width = bounds().width();
    double y = 0;
    if (source) {
        const int sections = std::clamp(source->numberOfSections(*this), 0, 10000);
        for (int s = 0; s < sections; ++s) {
            const UIEdgeInsets in = layout_.sectionInset;
            std::vector<CGRect> frames;
            const int count = std::clamp(source->numberOfItems(*this, s), 0, kMaxItemsPerSection);
            frames.reserve(static_cast<std::size_t>(count));
            double x = in.left, rowTop = y + in.top, rowHeight = 0;
            for (int i = 0; i < count; ++i) {
                CGSize size = delegate ? delegate->sizeForItem(*this, {s, i}) : CGSize{-1, -1};
                if (size.width < 0 || size.height < 0 || !std::isfinite(size.width) ||
                    !std::isfinite(size.height))
                    size = layout_.itemSize;
                size.width = std::max(0.0, size.width);
                size.height = std::max(0.0, size.height);
                // Wrap when the item does not fit, unless it is the row's first.
                if (x > in.left && x + size.width > width - in.right) {
                    // At width 320 with no insets, items 100 wide and a spacing of 10 start at 0,
                    // 110 and 220, the third ending exactly at 320; the fourth would start at 330
                    // and so opens a new row. An item wider than the view stays first in its row,
                    // which avoids an empty row above it.
                    x = in.left;
                    rowTop += rowHeight + layout_.minimumLineSpacing;
                    rowHeight = 0;
                }
                frames.emplace_back(x, rowTop, size.width, size.height);
                x += size.width + layout_.minimumInteritemSpacing;
                rowHeight = std::max(rowHeight, size.height);
            }
            // rowTop already contains the top inset. An empty section still takes up its top and
            // bottom insets.
            y = (count ? rowTop + rowHeight : y + in.top) + in.bottom;
            frames_.push_back(std::move(frames));
        }
    }
    const CGSize size{width, y};
    if (contentSize() != size)
        setContentSize(size);
}

int UICollectionView::numberOfItems(int section) const {
    if (section < 0 || section >= static_cast<int>(frames_.size()))
        return 0;
    return static_cast<int>(frames_[static_cast<std::size_t>(section)].size());
}

// An unknown path gives an empty rectangle, which updateVisibleCells relies on to retire cells
// whose item is gone.
CGRect UICollectionView::frameForItem(NSIndexPath p) const {
    if (p.row < 0 || p.row >= numberOfItems(p.section))
        return CGRect();
    return frames_[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItem(NSIndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    std::vector<NSIndexPath> out;
    for (auto& [p, c] : visible_)
        out.push_back(p);
    return out;
}

// Searches the frames in section and item order, so the earlier item wins where two overlap.
std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint pt) const {
    for (std::size_t s = 0; s < frames_.size(); ++s)
        for (std::size_t i = 0; i < frames_[s].size(); ++i)
            if (rectContainsPoint(frames_[s][i], pt))
                return NSIndexPath{static_cast<int>(s), static_cast<int>(i)};
    return std::nullopt;
}

// Neither checks the path nor tells the delegate; tapItem does both. A path without a visible cell
// is remembered and shown as selected once its cell appears.
void UICollectionView::selectItem(NSIndexPath path) {
    if (selected_)
        if (auto c = cellForItem(*selected_))
            c->setSelected(false);
    selected_ = path;
    if (auto c = cellForItem(path))
        c->setSelected(true);
}

void UICollectionView::tapItem(NSIndexPath path) {
    if (path.row < 0 || path.row >= numberOfItems(path.section))
        return;
    // The delegate may drop the last outside reference to this view during its call.
    auto keep = shared_from_this();
    selectItem(path);
    if (auto d = delegate_.lock())
        d->didSelectItem(*this, path);
}

void UICollectionView::layoutSubviews() {
    if (needsReload_)
        computeLayout();
    updateVisibleCells();
}

// Retires cells first, so that those leaving at one edge can be dequeued for items entering at the
// other in the same pass.
void UICollectionView::updateVisibleCells() {
    const CGRect b = bounds();
    for (auto it = visible_.begin(); it != visible_.end();) {
        const CGRect f = frameForItem(it->first);
        // Only the vertical extent counts, and touching an edge is not enough: with bounds from
        // 100 to 300, an item from 50 to 100 is out of view.
        if (f.isEmpty() || f.minY() >= b.maxY() || f.maxY() <= b.minY()) {
            it->second->removeFromSuperview();
            it->second->setSelected(false);
            reuse_[it->second->reuseIdentifier()].push_back(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    auto source = dataSource_.lock();
    if (!source)
        return;
    for (std::size_t s = 0; s < frames_.size(); ++s)
        for (std::size_t i = 0; i < frames_[s].size(); ++i) {
            const CGRect f = frames_[s][i];
            if (f.minY() >= b.maxY() || f.maxY() <= b.minY() || f.isEmpty())
                continue;
            const NSIndexPath path{static_cast<int>(s), static_cast<int>(i)};
            if (visible_.count(path)) {
                visible_[path]->setFrame(f);
                continue;
            }
            auto cell = source->cellForItem(*this, path);
            if (!cell)
                continue;
            // Index 0 puts cells behind the other subviews.
            insertSubview(cell, 0);
            cell->setFrame(f);
            // Pooled cells were deselected when retired, so the selection is applied again from
            // selected_.
            cell->setSelected(selected_ && *selected_ == path);
            visible_[path] = cell;
        }
}

} // namespace platform

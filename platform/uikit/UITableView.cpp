/*
 * Shows the rows of a data source, holding cells just for those in view. A reload, which several
 * setters also cause, puts the shown cells into a pool by reuse identifier and marks the table.
 * The next layout pass asks source and delegate for counts and heights and stores the row
 * positions; that pass and later ones, which scrolling triggers, compare the positions with the
 * bounds to place or recycle cells. The selection is an index path held by the table, so it
 * outlasts the cell showing it.
 */
#include "platform/uikit/UITableView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr double kSeparatorInset = 15;
constexpr double kDefaultHeaderHeight = 28;
// Rows beyond this many per section are not laid out: a data source that
// reports absurd counts gets a table that is cut, not one that never ends.
constexpr int kMaxRowsPerSection = 1'000'000;
} // namespace

// ---- cell ----

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRect(0, 0, 320, 44)), style_(style), reuseId_(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
    content_ = std::make_shared<UIView>(CGRect(0, 0, 320, 44));
    addSubview(content_);
}

// Made on first use, so layoutSubviews and displayedText have to test the pointer. The new label
// gets its frame from layoutSubviews, hence the call for layout.
UILabel& UITableViewCell::textLabel() {
    if (!text_) {
        text_ = std::make_shared<UILabel>();
        text_->setFont(UIFont::systemFont(17));
        content_->addSubview(text_);
        setNeedsLayout();
    }
    return *text_;
}

UILabel& UITableViewCell::detailTextLabel() {
    if (!detail_) {
        detail_ = std::make_shared<UILabel>();
        const bool sub = style_ == UITableViewCellStyle::Subtitle;
        detail_->setFont(UIFont::systemFont(sub ? 12 : 17));
        detail_->setTextColor(sub ? UIColor::black() : UIColor::gray());
        if (!sub)
            detail_->setTextAlignment(NSTextAlignment::Right);
        content_->addSubview(detail_);
        setNeedsLayout();
    }
    return *detail_;
}

UIImageView& UITableViewCell::imageView() {
    if (!image_) {
        image_ = std::make_shared<UIImageView>();
        image_->setContentMode(UIViewContentMode::ScaleAspectFit);
        content_->addSubview(image_);
        setNeedsLayout();
    }
    return *image_;
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType t) {
    accessory_ = t;
    setNeedsLayout();
    setNeedsDisplay();
}

void UITableViewCell::setSelected(bool on, bool) {
    if (on == selected_)
        return;
    selected_ = on;
    setNeedsDisplay();
}

// Places the parts from left to right within the content view, which gives up 30 points on the
// right when there is an accessory. At 375 points wide with an accessory the content is 345 wide,
// and its parts lie between x = 15 and right = 330.
void UITableViewCell::layoutSubviews() {
    const CGRect b = bounds();
    const double accessoryWidth = accessory_ == UITableViewCellAccessoryType::None ? 0 : 30;
    content_->setFrame(CGRect(0, 0, std::max(0.0, b.width() - accessoryWidth), b.height()));
    double x = kSeparatorInset;
    const double h = b.height();
    if (image_ && image_->image()) {
        const CGSize s = image_->image()->size();
        // An image is not enlarged, leaves at least 4 points free above and below, and is at most
        // 40 high. In a 44-point row a 60 x 80 image gets side = min(80, 36, 40) = 36 and width 60
        // * 36 / 80 = 27, so the text starts at 15 + 27 + 15 = 57.
        const double side = std::min({s.height, h - 8, 40.0});
        const double w = s.height > 0 ? s.width * side / s.height : side;
        image_->setFrame(CGRect(x, (h - side) / 2, w, side));
        x += w + kSeparatorInset;
    }
    const double right = content_->frame().width() - kSeparatorInset;
    const bool sub = style_ == UITableViewCellStyle::Subtitle && detail_ && !detail_->text().empty();
    if (text_) {
        if (sub) {
            text_->setFrame(CGRect(x, h / 2 - 22, std::max(0.0, right - x), 22));
        } else {
            double w = right - x;
            // A title and a detail on one line share the room 60 to 40. With x = 15 and right =
            // 330 the title gets 189 points, ending at 204, and a long detail at most 126,
            // starting at 204, so they cannot overlap.
            if (detail_ && !detail_->text().empty())
                w = std::min(w, detail_->sizeThatFits({}).width > 0 ? w * 0.6 : w);
            text_->setFrame(CGRect(x, 0, std::max(0.0, w), h));
        }
    }
    if (detail_) {
        if (sub) {
            detail_->setFrame(CGRect(x, h / 2, std::max(0.0, right - x), 18));
        } else {
            const double w = std::min(detail_->sizeThatFits({}).width, std::max(0.0, (right - x) * 0.4));
            detail_->setFrame(CGRect(right - w, 0, w, h));
        }
    }
}

void UITableViewCell::setSeparatorColor(std::optional<UIColor> c) {
    if (c == separator_)
        return;
    separator_ = c;
    setNeedsDisplay();
}

void UITableViewCell::drawRect(cairo_t* cr, const CGRect& rect) {
    // The highlight is filled first, since the separator and accessory must be painted over it.
    if (selected_ && selectionStyle_ != UITableViewCellSelectionStyle::None) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_rectangle(cr, 0, 0, rect.width(), rect.height());
        cairo_fill(cr);
    }
    if (separator_) {
        setSourceColor(cr, *separator_);
        cairo_rectangle(cr, kSeparatorInset, rect.height() - 0.5, rect.width() - kSeparatorInset, 0.5);
        cairo_fill(cr);
    }
    const double cx = rect.width() - 20, cy = rect.height() / 2;
    if (accessory_ == UITableViewCellAccessoryType::DisclosureIndicator) {
        cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, cx - 3, cy - 6);
        cairo_line_to(cr, cx + 3, cy);
        cairo_line_to(cr, cx - 3, cy + 6);
        cairo_stroke(cr);
    } else if (accessory_ == UITableViewCellAccessoryType::Checkmark) {
        setSourceColor(cr, UIColor::tint());
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, cx - 6, cy);
        cairo_line_to(cr, cx - 2, cy + 4);
        cairo_line_to(cr, cx + 6, cy - 5);
        cairo_stroke(cr);
    }
}

std::string UITableViewCell::displayedText() const {
    std::string s = text_ ? text_->text() : "";
    if (detail_ && !detail_->text().empty())
        s += (s.empty() ? "" : " ") + detail_->text();
    return s;
}

// ---- table ----

UITableView::UITableView(const CGRect& frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStyle::Grouped ? UIColor::rgb(0.94, 0.94, 0.96)
                                                          : UIColor::whiteColor());
    tap_ = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& g) {
        if (auto path = indexPathForRowAtPoint(g.locationInView(this)))
            tapRow(*path);
    });
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> d) {
    delegate_ = std::move(d);
    reloadData();
}

void UITableView::setRowHeight(double h) {
    rowHeight_ = h == UITableViewAutomaticDimension ? h : std::max(0.0, h);
    reloadData();
}

void UITableView::setSeparatorColor(const UIColor& c) {
    separator_ = c;
    setSeparatorsOnCells();
}

void UITableView::setSeparatorHidden(bool hidden) {
    separatorHidden_ = hidden;
    setSeparatorsOnCells();
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> v) {
    if (header_)
        header_->removeFromSuperview();
    header_ = std::move(v);
    if (header_)
        addSubview(header_);
    reloadData();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> v) {
    if (footer_)
        footer_->removeFromSuperview();
    footer_ = std::move(v);
    if (footer_)
        addSubview(footer_);
    reloadData();
}

// Asks the source for nothing yet; the questions come with the next layout pass, so several
// setters in a row cost one computation. The cells go to the pool before the map is cleared, which
// lets that pass use them again for the new rows.
void UITableView::reloadData() {
    needsReload_ = true;
    for (auto& [path, cell] : visible_)
        recycle(cell);
    visible_.clear();
    for (auto& [s, v] : headerViews_)
        v->removeFromSuperview();
    headerViews_.clear();
    setNeedsLayout();
    setNeedsDisplay();
}

void UITableView::recycle(const std::shared_ptr<UITableViewCell>& cell) {
    cell->removeFromSuperview();
    // Cleared here so that the row which takes the cell next does not start out highlighted.
    cell->setSelected(false);
    if (!cell->reuseIdentifier().empty())
        reuse_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty())
        return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Walks from top to bottom with y as the running edge: table header, then for each section its
// header and rows, then the footer. Without a table header, a first section with a 28-point header
// and two 44-point rows gets headerY 0 and rowY 28 and 72, and the next section starts at 116. The
// final y is the content height.
void UITableView::computeLayout() {
    sections_.clear();
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    double y = header_ ? header_->frame().height() : 0;
    if (header_)
        header_->setFrame(CGRect(0, 0, bounds().width(), header_->frame().height()));
    if (source) {
        const int count = std::clamp(source->numberOfSections(*this), 0, 10000);
        for (int s = 0; s < count; ++s) {
            Section sec;
            sec.headerTitle = source->titleForHeader(*this, s);
            double hh = delegate ? delegate->heightForHeader(*this, s) : -1;
            // A negative height, also used when there is no delegate, means the table decides: 28
            // points for a title, otherwise a gap of 18 in the grouped style and none elsewhere.
            if (hh < 0)
                hh = sec.headerTitle.empty() ? (style_ == UITableViewStyle::Grouped ? 18 : 0)
                                             : kDefaultHeaderHeight;
            sec.headerY = y;
            sec.headerHeight = hh;
            y += hh;
            const int rows = std::clamp(source->numberOfRows(*this, s), 0, kMaxRowsPerSection);
            sec.rowY.reserve(static_cast<std::size_t>(rows));
            for (int r = 0; r < rows; ++r) {
                double h = delegate ? delegate->heightForRow(*this, {s, r}) : -1;
                // A NaN or infinite height would carry through y into the rows below, so it counts
                // as no answer and the table's own row height or a measurement is used.
                if (h < 0 || !std::isfinite(h))
                    h = rowHeight_ < 0 ? measureRow(*source, {s, r}) : rowHeight_;
                sec.rowY.push_back(y);
                sec.rowHeight.push_back(h);
                y += h;
            }
            sections_.push_back(std::move(sec));
        }
    }
    if (footer_) {
        footer_->setFrame(CGRect(0, y, bounds().width(), footer_->frame().height()));
        y += footer_->frame().height();
    }
    needsReload_ = false;
    const CGSize size{bounds().width(), y};
    if (contentSize() != size)
        setContentSize(size);
}

double UITableView::measureRow(UITableViewDataSource& source, NSIndexPath path) {
    auto cell = source.cellForRow(*this, path);
    if (!cell)
        return 0;
    // The cell is filled and laid out at the table's width as it will be
    // shown, then goes back to the reuse pool for the row to take.
    const double width = bounds().width();
    cell->setFrame(CGRect(0, 0, width, cell->frame().height()));
    cell->layoutIfNeeded();
    const double h = cell->sizeThatFits({width, 0}).height;
    // Pooling it at once lets the next measured row dequeue the same cell, so a long table can be
    // measured with few cells when the source uses the pool.
    recycle(cell);
    return std::isfinite(h) ? std::clamp(h, 0.0, 1e6) : 0;
}

int UITableView::numberOfRows(int section) const {
    if (section < 0 || section >= static_cast<int>(sections_.size()))
        return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rowY.size());
}

CGRect UITableView::rectForRow(NSIndexPath p) const {
    if (p.row < 0 || p.row >= numberOfRows(p.section))
        return CGRect();
    const auto& sec = sections_[static_cast<std::size_t>(p.section)];
    return CGRect(0, sec.rowY[static_cast<std::size_t>(p.row)], bounds().width(),
                  sec.rowHeight[static_cast<std::size_t>(p.row)]);
}

std::shared_ptr<UITableViewCell> UITableView::cellForRow(NSIndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> out;
    for (auto& [p, c] : visible_)
        out.push_back(p);
    return out;
}

// In each section upper_bound finds the first row starting below the point; the one before it is
// the candidate. With rows at 28 and 72, each 44 high, y = 80 gives row 1, while y = 120 lies past
// its end at 116 and the search goes on to the next section. The x coordinate plays no part.
std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint pt) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& sec = sections_[s];
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), pt.y);
        if (it == sec.rowY.begin())
            continue;
        const std::size_t r = static_cast<std::size_t>(it - sec.rowY.begin()) - 1;
        if (pt.y < sec.rowY[r] + sec.rowHeight[r] && sec.rowHeight[r] > 0)
            return NSIndexPath{static_cast<int>(s), static_cast<int>(r)};
    }
    return std::nullopt;
}

void UITableView::selectRow(NSIndexPath path, bool) {
    if (selected_ && *selected_ != path)
        if (auto c = cellForRow(*selected_))
            c->setSelected(false);
    // Kept even when the row has no cell at the moment: updateVisibleCells highlights the cell
    // when the row comes into view.
    selected_ = path;
    if (auto c = cellForRow(path))
        c->setSelected(true);
}

void UITableView::deselectRow(NSIndexPath path, bool) {
    if (auto c = cellForRow(path))
        c->setSelected(false);
    if (selected_ && *selected_ == path)
        selected_.reset();
}

void UITableView::scrollToRow(NSIndexPath path, bool animated) {
    const CGRect r = rectForRow(path);
    if (r.isEmpty())
        return;
    const CGPoint max = maximumContentOffset();
    // The row's top is brought to the top of the view as far as the content allows. With 1000
    // points of content in a 667-point view and no insets the largest offset is 333, so a row at y
    // = 900 ends up lower in the view.
    setContentOffset({contentOffset().x, std::clamp(r.minY(), -contentInset().top, max.y)}, animated);
}

void UITableView::tapRow(NSIndexPath path) {
    if (!allowsSelection_ || path.row < 0 || path.row >= numberOfRows(path.section))
        return;
    // The delegate's callbacks may drop the last outside reference to the table, which is still
    // used after them.
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    // The old row is deselected and reported before the new one is selected. Tapping the row that
    // is already selected skips this and reports didSelectRow again.
    if (selected_ && *selected_ != path) {
        const NSIndexPath old = *selected_;
        deselectRow(old);
        if (delegate)
            delegate->didDeselectRow(*this, old);
    }
    selectRow(path);
    if (delegate)
        delegate->didSelectRow(*this, path);
}

// Runs after a scroll as well, since setContentOffset asks for layout; positions are worked out
// again just when a reload is pending.
void UITableView::layoutSubviews() {
    if (needsReload_)
        computeLayout();
    updateVisibleCells();
}

// Recycles first and places second, so that a cell leaving at one edge can be dequeued in the same
// pass for the row entering at the other.
void UITableView::updateVisibleCells() {
    auto source = dataSource_.lock();
    const CGRect b = bounds();
    const double top = b.minY(), bottom = b.maxY();
    // Cells that scrolled away go back to the reuse pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const CGRect r = rectForRow(it->first);
        if (r.isEmpty() || r.maxY() <= top || r.minY() >= bottom) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    if (!source)
        return;
    auto delegate = delegate_.lock();
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& sec = sections_[s];
        // Section headers (title headers are labels of our own).
        const bool headerVisible =
            sec.headerHeight > 0 && sec.headerY < bottom && sec.headerY + sec.headerHeight > top;
        const int si = static_cast<int>(s);
        if (headerVisible && !headerViews_.count(si)) {
            std::shared_ptr<UIView> hv = delegate ? delegate->viewForHeader(*this, si) : nullptr;
            if (!hv && !sec.headerTitle.empty()) {
                auto l = std::make_shared<UILabel>();
                l->setText(sec.headerTitle);
                l->setFont(UIFont::boldSystemFont(15));
                l->setTextColor(UIColor::rgb(0.43, 0.43, 0.45));
                auto box = std::make_shared<UIView>();
                box->setBackgroundColor(UIColor::rgb(0.94, 0.94, 0.96));
                box->addSubview(l);
                l->setFrame(CGRect(kSeparatorInset, 0, b.width() - 2 * kSeparatorInset, sec.headerHeight));
                hv = box;
            }
            if (hv) {
                hv->setFrame(CGRect(0, sec.headerY, b.width(), sec.headerHeight));
                addSubview(hv);
                headerViews_[si] = hv;
            }
        } else if (!headerVisible && headerViews_.count(si)) {
            headerViews_[si]->removeFromSuperview();
            headerViews_.erase(si);
        }
        if (sec.rowY.empty() || sec.rowY.front() >= bottom || sec.rowY.back() + sec.rowHeight.back() <= top)
            continue;
        // Starts at the last row that begins at or above the top edge, so rows further up are not
        // walked. With 44-point rows from y = 28 and top = 100, upper_bound stops at the row at
        // 116 and r becomes 1, the row spanning 72 to 116.
        auto first = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), top);
        std::size_t r =
            first == sec.rowY.begin() ? 0 : static_cast<std::size_t>(first - sec.rowY.begin()) - 1;
        for (; r < sec.rowY.size() && sec.rowY[r] < bottom; ++r) {
            if (sec.rowHeight[r] <= 0)
                continue;
            const NSIndexPath path{si, static_cast<int>(r)};
            auto& slot = visible_[path];
            const CGRect frame(0, sec.rowY[r], b.width(), sec.rowHeight[r]);
            if (!slot) {
                auto cell = source->cellForRow(*this, path);
                if (!cell) {
                    // The lookup above left an empty entry, which has to go because reloadData and
                    // setSeparatorsOnCells call through the stored cells without a test.
                    visible_.erase(path);
                    continue;
                }
                // Cells sit below the headers and the scroll indicators.
                insertSubview(cell, 0);
                cell->setFrame(frame);
                cell->setSelected(selected_ && *selected_ == path);
                cell->setSeparatorColor(separatorHidden_ ? std::optional<UIColor>()
                                                         : std::optional<UIColor>(separator_));
                // Told last, so what the delegate changes on the cell is not overwritten by the
                // setup above.
                if (delegate)
                    delegate->willDisplayCell(*this, *cell, path);
                visible_[path] = cell;
            } else {
                slot->setFrame(frame);
            }
        }
    }
}

// Covers the cells now shown; others get the current separator when updateVisibleCells places
// them.
void UITableView::setSeparatorsOnCells() {
    for (auto& [path, cell] : visible_)
        cell->setSeparatorColor(separatorHidden_ ? std::optional<UIColor>()
                                                 : std::optional<UIColor>(separator_));
}

} // namespace platform

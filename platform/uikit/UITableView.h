#pragma once
// Table views: sections of rows, each row a cell made by the data source
// only while it is visible and reused through reuse identifiers afterwards.
// Rows have the table's row height unless the delegate gives their own; a
// row of zero height gets no cell. A tap on a row selects it and tells the
// delegate.
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct NSIndexPath {
    int section = 0, row = 0;
    bool operator==(const NSIndexPath&) const = default;
    auto operator<=>(const NSIndexPath&) const = default;
    int item() const { return row; }
};

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };
enum class UITableViewCellSelectionStyle { None, Default };

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                             std::string reuseIdentifier = "");

    const std::string& reuseIdentifier() const { return reuseId_; }
    UIView& contentView() { return *content_; }
    std::shared_ptr<UIView> contentViewPtr() const { return content_; }
    UILabel& textLabel();
    UILabel& detailTextLabel();
    UIImageView& imageView();
    UITableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(UITableViewCellAccessoryType t);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool on, bool animated = false);
    // Called before the cell is handed out again.
    virtual void prepareForReuse() {}
    // The line along the bottom edge, set by the table (none when unset).
    void setSeparatorColor(std::optional<UIColor> c);

    void layoutSubviews() override;
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    std::string displayedText() const override;
    // The height a row needs at `size.width` when the table measures its
    // rows; cells that size themselves from their content override it.
    CGSize sizeThatFits(CGSize size) const override { return {size.width, 44}; }

private:
    UITableViewCellStyle style_;
    std::string reuseId_;
    std::shared_ptr<UIView> content_;
    std::shared_ptr<UILabel> text_, detail_;
    std::shared_ptr<UIImageView> image_;
    UITableViewCellAccessoryType accessory_ = UITableViewCellAccessoryType::None;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
    bool selected_ = false;
    std::optional<UIColor> separator_;
};

class UITableView;

// A table's row height that asks each row's cell how tall it needs to be.
inline constexpr double UITableViewAutomaticDimension = -1;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSections(UITableView&) { return 1; }
    virtual int numberOfRows(UITableView& table, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, NSIndexPath path) = 0;
    virtual std::string titleForHeader(UITableView&, int) { return {}; }
};

class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    // A negative answer means the table's own height (measured from the
    // row's cell when that is automatic).
    virtual double heightForRow(UITableView&, NSIndexPath) { return -1; }
    virtual double heightForHeader(UITableView&, int) { return -1; }
    virtual std::shared_ptr<UIView> viewForHeader(UITableView&, int) { return nullptr; }
    virtual void didSelectRow(UITableView&, NSIndexPath) {}
    virtual void didDeselectRow(UITableView&, NSIndexPath) {}
    virtual void willDisplayCell(UITableView&, UITableViewCell&, NSIndexPath) {}
};

enum class UITableViewStyle { Plain, Grouped };

class UITableView : public UIScrollView {
public:
    explicit UITableView(const CGRect& frame = CGRect(), UITableViewStyle style = UITableViewStyle::Plain);

    // Both held weakly.
    void setDataSource(std::weak_ptr<UITableViewDataSource> d);
    void setDelegate(std::weak_ptr<UITableViewDelegate> d);
    double rowHeight() const { return rowHeight_; }
    // UITableViewAutomaticDimension measures every row from its cell.
    void setRowHeight(double h);
    void setSeparatorColor(const UIColor& c);
    void setSeparatorHidden(bool hidden);
    void setTableHeaderView(std::shared_ptr<UIView> v);
    void setTableFooterView(std::shared_ptr<UIView> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }

    // Asks the data source again for everything.
    void reloadData();
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;
    CGRect rectForRow(NSIndexPath path) const;
    // Null when the row is not visible (or does not exist).
    std::shared_ptr<UITableViewCell> cellForRow(NSIndexPath path) const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    // The row at a point in the table's content coordinates.
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p) const;
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(NSIndexPath path, bool animated = false);
    void deselectRow(NSIndexPath path, bool animated = false);
    void scrollToRow(NSIndexPath path, bool animated = false);
    // Taps the row as a person would (selection and the delegate's news).
    void tapRow(NSIndexPath path);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override { setNeedsLayout(); }

private:
    struct Section {
        double headerY = 0, headerHeight = 0;
        std::string headerTitle;
        std::vector<double> rowY, rowHeight;
    };
    void computeLayout();
    double measureRow(UITableViewDataSource& source, NSIndexPath path);
    void updateVisibleCells();
    void recycle(const std::shared_ptr<UITableViewCell>& cell);
    void setSeparatorsOnCells();

    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    UITableViewStyle style_;
    double rowHeight_ = 44;
    UIColor separator_ = UIColor::rgb(0.78, 0.78, 0.8);
    bool separatorHidden_ = false, allowsSelection_ = true, needsReload_ = true;
    std::vector<Section> sections_;
    std::shared_ptr<UIView> header_, footer_;
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visible_;
    std::map<int, std::shared_ptr<UIView>> headerViews_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reuse_;
    std::optional<NSIndexPath> selected_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
};

} // namespace platform

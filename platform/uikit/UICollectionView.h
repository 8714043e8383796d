#pragma once
// Collection views with a flow layout: items of each section placed in rows
// from left to right (item size from the delegate or the layout), rows
// wrapping at the view's width, sections one below the other. Cells are
// made only for visible items, from the class registered for a reuse
// identifier, and reused afterwards. A tap on an item selects it.
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UICollectionViewCell : public UIView {
public:
    explicit UICollectionViewCell(std::string reuseIdentifier = "");
    const std::string& reuseIdentifier() const { return reuseId_; }
    void setReuseIdentifier(const std::string& id) { reuseId_ = id; }
    UIView& contentView() { return *content_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool on);
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    std::string reuseId_;
    std::shared_ptr<UIView> content_;
    bool selected_ = false;
};

struct UICollectionViewFlowLayout {
    CGSize itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    UIEdgeInsets sectionInset;
};

class UICollectionView;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int numberOfSections(UICollectionView&) { return 1; }
    virtual int numberOfItems(UICollectionView& view, int section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> cellForItem(UICollectionView& view, NSIndexPath path) = 0;
};

class UICollectionViewDelegate {
public:
    virtual ~UICollectionViewDelegate() = default;
    // A size with a negative side means the layout's item size.
    virtual CGSize sizeForItem(UICollectionView&, NSIndexPath) { return {-1, -1}; }
    virtual void didSelectItem(UICollectionView&, NSIndexPath) {}
};

class UICollectionView : public UIScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;

    explicit UICollectionView(const CGRect& frame = CGRect(), UICollectionViewFlowLayout layout = {});

    void setDataSource(std::weak_ptr<UICollectionViewDataSource> d);
    void setDelegate(std::weak_ptr<UICollectionViewDelegate> d);
    UICollectionViewFlowLayout& layout() { return layout_; }
    void setLayout(const UICollectionViewFlowLayout& l);
    void registerCell(const std::string& identifier, CellFactory factory);
    // A reused cell or a new one of the registered class; null when nothing
    // is registered for the identifier.
    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& identifier,
                                                              NSIndexPath path);

    void reloadData();
    int numberOfItems(int section) const;
    CGRect frameForItem(NSIndexPath path) const;
    std::shared_ptr<UICollectionViewCell> cellForItem(NSIndexPath path) const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint p) const;
    std::optional<NSIndexPath> selectedItem() const { return selected_; }
    void selectItem(NSIndexPath path);
    void tapItem(NSIndexPath path);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override { setNeedsLayout(); }

private:
    void computeLayout();
    void updateVisibleCells();

    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegate> delegate_;
    UICollectionViewFlowLayout layout_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UICollectionViewCell>>> reuse_;
    std::vector<std::vector<CGRect>> frames_;
    std::map<NSIndexPath, std::shared_ptr<UICollectionViewCell>> visible_;
    std::optional<NSIndexPath> selected_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    bool needsReload_ = true;
};

} // namespace platform

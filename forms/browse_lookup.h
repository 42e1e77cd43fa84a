#pragma once
// The lookup lists BrowseCategoryList, BrowseCompanyList and BrowseOwnerList:
// every value of one lookup table in key order, inserted and changed in
// place, deleted after a question.
#include "forms/lookup_kind.h"

#include <QDialog>
#include <memory>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace ostrelin {

class DataVersionWatch;

class BrowseLookup : public QDialog {
    Q_OBJECT
public:
    BrowseLookup(const LookupKind& kind, WindowContext& context, Request request, QWidget* parent);
    ~BrowseLookup() override;

    QTableWidget& list() const { return *list_; }
    Response response() const { return response_; }
    bool editing() const { return editing_; }  // an in-place edit is open or not yet taken
    // The open maintenance list of a kind (its single-instance marker).
    static BrowseLookup* openInstance(const LookupKind& kind);

public slots:
    void insertValue();
    void changeValue();
    void deleteValue();
    void selectValue();
    void bringForward();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `highlightUid`: the row to highlight, when it is still there.
    void reload(qint64 highlight = 0, const QString& highlightUid = {});
    // Reads the list again when this or another program changed the file,
    // unless the user is typing in it or a question is open over it.
    void followChanges();
    void updateButtons();
    void editFinished(int row, bool accepted);
    qint64 positionOf(int row) const;
    QString uidOf(int row) const;
    LookupRecord shownRecord(int row) const;  // the value a row shows, with its Uid
    static constexpr int kUidRole = Qt::UserRole + 1;
    static constexpr int kShownRole = Qt::UserRole + 2;  // the value as read, before an edit

    const LookupKind& kind_;
    WindowContext& context_;
    Request request_;
    QTableWidget* list_;
    QPushButton *insert_, *change_, *delete_, *select_, *none_;
    int newRow_ = -1;   // the row being typed by Insert
    int editRow_ = -1;  // the row being edited in place
    bool editing_ = false;
    Response response_ = Response::Cancelled;
    bool setMarker_ = false;
    std::unique_ptr<DataVersionWatch> watch_;
};

// Takes the request left in the context (none, or Select), opens the list
// modally unless one is open already, and leaves the response.
void BrowseCategoryList(WindowContext& context, QWidget* parent);
void BrowseCompanyList(WindowContext& context, QWidget* parent);
void BrowseOwnerList(WindowContext& context, QWidget* parent);
void runBrowseLookup(const LookupKind& kind, WindowContext& context, QWidget* parent);

}  // namespace ostrelin

#pragma once
// The report picker: report order, style and nine filters; Print Preview and
// Print run the chosen report, and the picker stays open for the next one.
#include "reports/filter_builder.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace ostrelin {

class DateSpinBox;
class WindowContext;

void RPTPicker(WindowContext& context, QWidget* parent);

class ReportPicker : public QDialog {
    Q_OBJECT
public:
    ReportPicker(WindowContext& context, QWidget* parent);
    ~ReportPicker() override;

    FilterChoices choices() const;
    int reportOrder() const;
    int reportStyle() const;
    // Builds the filter; a missing value is reported and focused: false then.
    bool buildFilter(BuiltFilter& built);
    bool rangeDatesAreValid();
    void orderRowsForTheKeyboard();

public slots:
    void runReport(int preview);

protected:
    void done(int result) override;

private:
    struct DateRow {
        QButtonGroup* option;
        DateSpinBox* from;
        DateSpinBox* to;
        QPushButton* fromPopup;
        QPushButton* toPopup;
        QLabel* toPrompt;
        QString field;  // "Due Date", as messages name it
    };
    QButtonGroup* addOption(const char* name, const char* prompt, int promptX, int promptY, int boxY, int radioY,
                            const QString& second, const std::vector<QWidget*>& controls);
    QComboBox* addList(const char* name, QRect units, int visible);
    DateRow addDateRow(const char* key, const char* prompt, int promptX, int y, int boxY, int fromPopupX);
    void pickDateFor(DateSpinBox* box);
    void loadLookup(QComboBox* list, int table);

    WindowContext& context_;
    QButtonGroup* type_;
    QButtonGroup* style_;
    QButtonGroup *priority_, *status_, *category_, *owner_, *company_;
    QComboBox *priorityVal_, *statusVal_, *categoryVal_, *ownerVal_, *companyVal_;
    DateRow due_, start_, close_, enter_;
};

}  // namespace ostrelin

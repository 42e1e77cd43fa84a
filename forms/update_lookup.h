#pragma once
// The add forms UpdateCategory, UpdateCompany and UpdateOwner: a small
// window that stores the value left in the lookup record buffer.
#include "forms/lookup_kind.h"

#include <QDialog>

class QLineEdit;

namespace ostrelin {

class UpdateLookup : public QDialog {
    Q_OBJECT
public:
    UpdateLookup(const LookupKind& kind, WindowContext& context, Request request, QWidget* parent);
    Response response() const { return response_; }

public slots:
    void accept() override;

protected:
    void done(int result) override;

private:
    const LookupKind& kind_;
    WindowContext& context_;
    Request request_;
    LookupRecord asRead_;  // the value a change starts from, as the caller read it
    qint64 position_ = 0;
    QLineEdit* entry_;
    Response response_ = Response::Cancelled;
};

// Takes the request left in the context, shows the form, leaves the response.
void UpdateCategory(WindowContext& context, QWidget* parent);
void UpdateCompany(WindowContext& context, QWidget* parent);
void UpdateOwner(WindowContext& context, QWidget* parent);
void runUpdateLookup(const LookupKind& kind, WindowContext& context, QWidget* parent);

}  // namespace ostrelin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QIcon>
#include <map>
#include <optional>
#include <string_view>

#include "platform/framework/Dialog.h"
#include "platform/framework/DialogUnits.h"
#include "platform/framework/DialogWindow.h"

class QPainter;

namespace framework {

class QtPlatform;

// A dialog's window in Qt Widgets, built from its layout: one widget per control, placed in
// pixels from the dialog font's base units, created in template order so that the tab order
// follows it. Each widget carries its control id in the property "controlId".
class QtDialogWindow final : public QDialog, public DialogWindow {
  public:
    QtDialogWindow(QtPlatform& platform, CDialog& dialog, QWidget* parent);

    bool Ended() const { return endResult.has_value(); }
    int EndResult() const { return endResult.value_or(IDCANCEL); }
    // Ends the run with -1, as the quit request does.
    void Quit();
    void FocusFirstTabStop();

    // DialogWindow
    void SetWindowText(const std::string& text) override;
    void SetIcon(HICON icon, bool bigIcon) override;
    void SetDlgItemText(int controlId, const std::string& text) override;
    void EnableDlgItem(int controlId, bool enable) override;
    void ComboResetContent(int controlId) override;
    int ComboInsertString(int controlId, int index, const std::string& text) override;
    int ComboSetItemData(int controlId, int index, std::intptr_t data) override;
    std::intptr_t ComboGetItemData(int controlId, int index) const override;
    int ComboGetCount(int controlId) const override;
    int ComboSetCurSel(int controlId, int index) override;
    int ComboGetCurSel(int controlId) const override;
    void ProgressSetRange(int controlId, int lower, int upper) override;
    void ProgressSetPos(int controlId, int position) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                   unsigned style, const std::string& detail) override;
    std::optional<ChosenFile> OpenFileDialog(const std::string& title, const std::string& filter,
                                             unsigned options) override;
    void DragAcceptFiles(bool accept) override;
    void EndDialog(int result) override;
    bool IsIconic() const override;
    ClientSize GetClientSize() const override;
    ClientSize GetSystemIconSize() const override;
    void EraseIconBackground() override;
    void DrawIcon(int x, int y, HICON icon) override;

    // QDialog: every way to close goes through the dialog's own handlers, and none works while
    // a drive request is waiting.
    void reject() override;
    void accept() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Builds the layout's controls as widgets of client.
    void BuildControls(DialogBaseUnits units, QWidget* client);
    QWidget* MakeControl(const ControlTemplate& control, QRect place, QWidget* client);
    // built: the controls' widgets, in template order.
    void NameFieldsByTheirLabels(const std::vector<QWidget*>& built);
    template <typename Widget>
    Widget* Find(int controlId) const;
    QString Shown(std::string_view text) const;
    // Whether the window takes what is dragged over it now: one local file, while no command
    // runs and no modal box is open.
    bool TakesDrop(const QDropEvent& event) const;

    QtPlatform& platform;
    CDialog& dialog;
    std::map<int, QWidget*> controls;
    std::optional<int> endResult;
    QWidget* clientArea = nullptr;  // the controls' parent: the window, or below its caption bar
    QPainter* painter = nullptr;    // set while a paint request is delivered
    QIcon iconOnceShown;            // none: the application's
    bool shown = false;
};

}  // namespace framework

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/QtDialogWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/framework/DialogUnits.h"
#include "platform/framework/FileChoice.h"
#include "platform/framework/qt/DialogFont.h"
#include "platform/framework/qt/QtPlatform.h"
#include "platform/framework/qt/TitleBar.h"

namespace framework {

namespace {

QRect ToQRect(const PixelRect& rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

// The filter "Description (*.a *.b)" with each pattern matching letters of either case, as
// "*.[aA]": the desktops' dialogs match patterns as written. The description is shown as given,
// the patterns themselves are not.
QString CaseBlindFilter(const QString& filter) {
    const qsizetype open = filter.lastIndexOf('(');
    if (open < 0 || !filter.endsWith(')')) {
        return filter;
    }
    QString patterns;
    for (const QChar c : filter.mid(open + 1, filter.size() - open - 2)) {
        patterns += c.isLetter() && c.toLower() != c.toUpper()
                        ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper())
                        : QString(c);
    }
    return filter + " (" + patterns + ")";
}

// The closed list shows its item without cutting it off: when the widest item is wider than
// the box's text field in the dialog's font (a font other than Tahoma stands in for it, with
// other widths), the list's font is narrowed to fit, its height kept.
void FitItemsToClosedBox(QComboBox& combo, const QFont& dialogFont) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = false;
    // The style draws the item one pixel inside the field on either side.
    const int room =
        combo.style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo)
            .width() -
        2;
    const auto widest = [&combo](const QFont& font) {
        const QFontMetrics metrics(font);
        int width = 0;
        for (int i = 0; i < combo.count(); ++i) {
            width = std::max(width, metrics.horizontalAdvance(combo.itemText(i)));
        }
        return width;
    };
    QFont font = dialogFont;
    const int needed = widest(font);
    if (needed > room && room > 0) {
        for (int stretch = std::max(50, room * 100 / needed); stretch >= 50; --stretch) {
            font.setStretch(stretch);
            if (widest(font) <= room) {
                break;
            }
        }
    }
    combo.setFont(font);
}

// The one local file a drag carries, as the file system names it; empty for anything else.
std::string DraggedFile(const QMimeData* data) {
    if (data == nullptr || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile()) {
        return {};
    }
    return QFile::encodeName(data->urls().constFirst().toLocalFile()).toStdString();
}

}  // namespace

QString QtDialogWindow::Shown(std::string_view text) const {
    return platform.Texts()(text);
}

QtDialogWindow::QtDialogWindow(QtPlatform& owner, CDialog& shownDialog, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform(owner),
      dialog(shownDialog) {
    const DialogTemplate& layout = dialog.Layout();
    setModal(true);
    setFont(LoadDialogFont(layout.fontName, layout.pointSize));
    setWindowTitle(Shown(layout.caption));
    const DialogBaseUnits units = MeasureBaseUnits(font());
    const PixelRect size = DialogToPixels(DlgRect{0, 0, layout.rect.cx, layout.rect.cy}, units);
    // On Wayland the window draws its caption bar itself (see TitleBar), above the controls.
    QWidget* client = this;
    if (QGuiApplication::platformName().startsWith("wayland") &&
        (layout.style & WS_CAPTION) == WS_CAPTION) {
        // Alone: Qt drops the frameless hint beside the caption's.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        auto* bar = new TitleBar(*this);
        client = new QWidget(this);
        const int width = std::max(size.width, bar->NeededWidth());
        bar->setGeometry(0, 0, width, bar->height());
        client->setGeometry(0, bar->height(), size.width, size.height);
        setFixedSize(width, bar->height() + size.height);
    } else {
        setFixedSize(size.width, size.height);
    }
    clientArea = client;
    // On X11 every size of an icon is decoded and sent to the window manager when the window is
    // created with one; the window is shown first and given its icon right after.
    BuildControls(units, client);
}

QWidget* QtDialogWindow::MakeControl(const ControlTemplate& control, QRect place, QWidget* client) {
    const QString text = Shown(control.text);
    switch (control.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, client);
            // No button is the default one; Enter is handled by the dialog itself.
            button->setAutoDefault(false);
            button->setDefault(false);
            const int id = control.id;
            connect(button, &QPushButton::clicked, this,
                    [this, id] { dialog.OnCommand(id, BN_CLICKED); });
            return button;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, client);
            edit->setFrame((control.style & WS_BORDER) != 0);
            // A file dropped there is the window's to open, not text to insert.
            edit->setAcceptDrops(false);
            return edit;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(client);
            // The layout's height includes the dropped-down list; the closed box takes
            // the height the style wants, and the list shows as many items as fit.
            const int closedHeight = combo->sizeHint().height();
            const int itemHeight = std::max(1, combo->fontMetrics().height());
            combo->setMaxVisibleItems(std::max(1, (place.height() - closedHeight) / itemHeight));
            const int id = control.id;
            connect(combo, &QComboBox::activated, this,
                    [this, id](int) { dialog.OnCommand(id, CBN_SELCHANGE); });
            combo->setGeometry(place.x(), place.y(), place.width(), closedHeight);
            return combo;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(client);
            // Drive texts come from the drive: never read them as markup.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setAlignment(
                Qt::AlignLeft |
                ((control.style & SS_CENTERIMAGE) != 0 ? Qt::AlignVCenter : Qt::AlignTop));
            return label;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, client);
            if ((control.style & BS_CENTER) == BS_CENTER) {
                group->setAlignment(Qt::AlignHCenter);
            }
            return group;
        }
        case ControlKind::ProgressBar: {
            auto* progress = new QProgressBar(client);
            progress->setRange(0, 100);
            progress->setValue(0);
            progress->setTextVisible(false);
            return progress;
        }
    }
    return nullptr;
}

void QtDialogWindow::BuildControls(DialogBaseUnits units, QWidget* client) {
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> built;  // in template order

    for (const ControlTemplate& control : dialog.Layout().controls) {
        const QRect place = ToQRect(DialogToPixels(control.rect, units));
        QWidget* widget = MakeControl(control, place, client);
        if (control.kind != ControlKind::ComboBox) {
            widget->setGeometry(place);
        }
        widget->setProperty("controlId", control.id);
        built.push_back(widget);
        if ((control.style & WS_TABSTOP) != 0) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        if (control.id != IDC_STATIC) {
            controls[control.id] = widget;
        }
    }
    NameFieldsByTheirLabels(built);
    // A frame comes after the texts it holds; keep it beneath them.
    for (QWidget* widget : built) {
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->lower();
        }
    }
}

void QtDialogWindow::NameFieldsByTheirLabels(const std::vector<QWidget*>& built) {
    // A screen reader names a field by the label beside it: the label is its buddy, and a field
    // takes the label's text as name (Qt on Linux names a list by its item instead, the label
    // found through the buddy). A text the program sets is read as itself, with its label.
    for (std::size_t i = 0; i < built.size(); ++i) {
        const ControlTemplate& control = dialog.Layout().controls[i];
        const ControlTemplate* label = dialog.Layout().LabelBeside(control);
        auto* labelWidget =
            label == nullptr
                ? nullptr
                : qobject_cast<QLabel*>(built[label - dialog.Layout().controls.data()]);
        if (labelWidget == nullptr) {
            continue;
        }
        labelWidget->setBuddy(built[i]);
        if (control.kind != ControlKind::Static) {
            built[i]->setAccessibleName(labelWidget->text());
        }
    }
}

template <typename Widget>
Widget* QtDialogWindow::Find(int controlId) const {
    const auto found = controls.find(controlId);
    return found == controls.end() ? nullptr : qobject_cast<Widget*>(found->second);
}

void QtDialogWindow::FocusFirstTabStop() {
    for (const ControlTemplate& control : dialog.Layout().controls) {
        QWidget* widget = Find<QWidget>(control.id);
        if ((control.style & WS_TABSTOP) != 0 && widget != nullptr && widget->isEnabled()) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void QtDialogWindow::Quit() {
    endResult = -1;
    QDialog::done(-1);
}

void QtDialogWindow::SetWindowText(const std::string& text) {
    setWindowTitle(Shown(text));
}

void QtDialogWindow::SetIcon(HICON icon, bool) {
    // Qt picks the size it needs from one icon holding every size.
    iconOnceShown = platform.IconOf(icon);
    if (shown) {
        setWindowIcon(iconOnceShown);
    }
}

void QtDialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown) {
        shown = true;
        QTimer::singleShot(0, this, [this] {
            setWindowIcon(iconOnceShown);
            platform.ShowApplicationIcon();
        });
    }
}

void QtDialogWindow::SetDlgItemText(int controlId, const std::string& text) {
    if (auto* label = Find<QLabel>(controlId)) {
        label->setText(Shown(text));
    } else if (auto* edit = Find<QLineEdit>(controlId)) {
        edit->setText(Shown(text));
        edit->setCursorPosition(0);  // show a long path from its start
    } else if (auto* button = Find<QPushButton>(controlId)) {
        button->setText(Shown(text));
    } else if (auto* group = Find<QGroupBox>(controlId)) {
        group->setTitle(Shown(text));
    }
}

void QtDialogWindow::EnableDlgItem(int controlId, bool enable) {
    if (QWidget* widget = Find<QWidget>(controlId)) {
        widget->setEnabled(enable);
    }
}

void QtDialogWindow::ComboResetContent(int controlId) {
    if (auto* combo = Find<QComboBox>(controlId)) {
        combo->clear();
        combo->setFont(font());
    }
}

int QtDialogWindow::ComboInsertString(int controlId, int index, const std::string& text) {
    auto* combo = Find<QComboBox>(controlId);
    if (combo == nullptr) {
        return CB_ERR;
    }
    if (index == -1) {
        index = combo->count();
    }
    if (index < 0 || index > combo->count()) {
        return CB_ERR;
    }
    const bool nothingSelected = combo->currentIndex() < 0;
    combo->insertItem(index, Shown(text));
    // Qt selects the first item put into an empty list; the list selects only when told to.
    if (nothingSelected) {
        combo->setCurrentIndex(-1);
    }
    FitItemsToClosedBox(*combo, font());
    return index;
}

int QtDialogWindow::ComboSetItemData(int controlId, int index, std::intptr_t data) {
    auto* combo = Find<QComboBox>(controlId);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return CB_ERR;
    }
    combo->setItemData(index, QVariant::fromValue<qlonglong>(data));
    return 0;
}

std::intptr_t QtDialogWindow::ComboGetItemData(int controlId, int index) const {
    auto* combo = Find<QComboBox>(controlId);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return CB_ERR;
    }
    return static_cast<std::intptr_t>(combo->itemData(index).toLongLong());
}

int QtDialogWindow::ComboGetCount(int controlId) const {
    auto* combo = Find<QComboBox>(controlId);
    return combo == nullptr ? CB_ERR : combo->count();
}

int QtDialogWindow::ComboSetCurSel(int controlId, int index) {
    auto* combo = Find<QComboBox>(controlId);
    if (combo == nullptr) {
        return CB_ERR;
    }
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

int QtDialogWindow::ComboGetCurSel(int controlId) const {
    auto* combo = Find<QComboBox>(controlId);
    return combo == nullptr || combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
}

void QtDialogWindow::ProgressSetRange(int controlId, int lower, int upper) {
    if (auto* progress = Find<QProgressBar>(controlId)) {
        if (upper <= lower) {
            // An empty range (an image of no blocks) is an empty, still bar; Qt would draw it
            // as the moving "busy" bar.
            progress->setRange(lower, lower + 1);
            progress->setValue(lower);
            return;
        }
        progress->setRange(lower, upper);
    }
}

void QtDialogWindow::ProgressSetPos(int controlId, int position) {
    if (auto* progress = Find<QProgressBar>(controlId)) {
        progress->setValue(std::clamp(position, progress->minimum(), progress->maximum()));
    }
}

int QtDialogWindow::MessageBox(const std::string& text, const std::optional<std::string>& caption,
                               unsigned style, const std::string& detail) {
    // Before the window is first shown (the warning and the scan's messages) it sits hidden in a
    // corner, and a box placed on it would come up there instead of in the middle of the screen.
    QMessageBox box(isVisible() ? this : nullptr);
    box.setWindowTitle(caption ? Shown(*caption) : platform.ApplicationName());
    // A file's name or a drive's text is never read as markup, below the text either: the box
    // gives the detail's label a format of its own, so every label of it is told.
    box.setTextFormat(Qt::PlainText);
    box.setText(Shown(text));
    if (!detail.empty()) {
        box.setInformativeText(Shown(detail));
    }
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    const bool yesNo = (style & MB_YESNO) != 0;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((style & MB_DEFBUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (style & MB_ICONMASK) {
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
    }
    platform.ShowApplicationIconOnceShown(&box);
    const int pressed = box.exec();
    if (yesNo) {
        // Esc and the close box count as No.
        return pressed == QMessageBox::Yes ? IDYES : IDNO;
    }
    return IDOK;
}

std::optional<ChosenFile> QtDialogWindow::OpenFileDialog(const std::string& title,
                                                         const std::string& filter,
                                                         unsigned options) {
    // The desktop's own dialog where it has one (through the portal where there is one), else
    // Qt's.
    QFileDialog chooser(this, Shown(title));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode((options & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
    chooser.setFilter(chooser.filter() & ~QDir::CaseSensitive);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setNameFilter(CaseBlindFilter(Shown(filter)));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The bytes the file system names the file by, whatever characters they make.
    std::string path = QFile::encodeName(chooser.selectedFiles().constFirst()).toStdString();
    platform.Texts().NoteFileName(path);
    return ChosenFileFromPath(path);
}

void QtDialogWindow::DragAcceptFiles(bool accept) {
    setAcceptDrops(accept);
}

bool QtDialogWindow::TakesDrop(const QDropEvent& event) const {
    return !platform.Busy() && QApplication::activeModalWidget() == this &&
           !DraggedFile(event.mimeData()).empty();
}

void QtDialogWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (TakesDrop(*event)) {
        event->acceptProposedAction();
    }
}

void QtDialogWindow::dropEvent(QDropEvent* event) {
    if (!TakesDrop(*event)) {
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop has ended, so that the program the file came from is not kept
    // waiting while the load's box is open. Dropped if a command has started meanwhile.
    const std::string path = DraggedFile(event->mimeData());
    QTimer::singleShot(0, this, [this, path] {
        if (!platform.Busy() && QApplication::activeModalWidget() == this) {
            platform.Texts().NoteFileName(path);
            dialog.OnDropFiles(path);
        }
    });
}

void QtDialogWindow::EndDialog(int result) {
    if (!endResult) {
        endResult = result;
    }
    QDialog::done(*endResult);
}

bool QtDialogWindow::IsIconic() const {
    return isMinimized();
}

ClientSize QtDialogWindow::GetClientSize() const {
    return ClientSize{clientArea->width(), clientArea->height()};
}

ClientSize QtDialogWindow::GetSystemIconSize() const {
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    return ClientSize{size, size};
}

void QtDialogWindow::EraseIconBackground() {
    if (painter != nullptr) {
        painter->fillRect(rect(), palette().window());
    }
}

void QtDialogWindow::DrawIcon(int x, int y, HICON icon) {
    if (painter != nullptr && icon) {
        const ClientSize size = GetSystemIconSize();
        platform.IconOf(icon).paint(painter, x, y, size.cx, size.cy);
    }
}

void QtDialogWindow::reject() {
    if (!platform.Busy()) {
        dialog.OnCancel();
    }
}

void QtDialogWindow::accept() {
    if (!platform.Busy()) {
        dialog.OnOK();
    }
}

void QtDialogWindow::keyPressEvent(QKeyEvent* event) {
    if (platform.Busy()) {
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            dialog.OnCancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            event->accept();
            // Enter presses the button that has the focus, else it is the OK handling.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            if (button != nullptr && button->isEnabled()) {
                button->click();
            } else {
                dialog.OnOK();
            }
            return;
        }
        default:
            QDialog::keyPressEvent(event);
    }
}

void QtDialogWindow::closeEvent(QCloseEvent* event) {
    // The run ends through EndDialog, never by Qt closing the window behind the dialog's back.
    event->ignore();
    if (!platform.Busy()) {
        dialog.OnCancel();
    }
}

void QtDialogWindow::paintEvent(QPaintEvent*) {
    QPainter paintContext(this);
    painter = &paintContext;
    dialog.OnPaint();
    painter = nullptr;
}

}  // namespace framework

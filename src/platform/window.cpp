// The main window: a frame with a menu bar, the client area (the backing
// image with the caret drawn over it) and two scroll bars, laid out by hand so
// that the client area is exactly the outer size less the system metrics.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <cstdlib>
#include <cstring>

#include "platform/window_impl.h"

namespace ui {

namespace {

// Fixed metrics keep the window arithmetic the same on every machine; the
// widgets are sized to match them.
constexpr int CX_VSCROLL = 17;
constexpr int CY_HSCROLL = 17;
constexpr int CY_CAPTION = 20;
constexpr int CX_FRAME = 4;
constexpr int CY_FRAME = 4;
constexpr int CY_MENU = 20;

int g_virtual_w = 0, g_virtual_h = 0;

struct Caret {
    Window* owner = nullptr;
    int width = 0, height = 0;
    Point pos;
    int hide_count = 1;
    bool phase = true;  // blink phase: drawn when true
    QTimer* blink = nullptr;
} g_caret;

constexpr int CARET_BLINK_MS = 500;

Qt::KeyboardModifiers g_mods;
bool g_numlock = true;

// The last key release: its key and the window system's time of it (0: none).
struct KeyRelease {
    quint32 code = 0;
    quint64 time = 0;
} g_last_release;

Window* g_capture = nullptr;

// Set while the program moves a scroll bar: the bar reports only the user's actions.
int g_scroll_quiet = 0;
struct ScrollQuiet {
    ScrollQuiet() { ++g_scroll_quiet; }
    ~ScrollQuiet() { --g_scroll_quiet; }
};

Rect caret_rect() { return {g_caret.pos.x, g_caret.pos.y, g_caret.pos.x + g_caret.width, g_caret.pos.y + g_caret.height}; }

QRect to_q(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

bool offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen") || QGuiApplication::platformName() == QLatin1String("minimal"); }

}  // namespace

namespace detail {

std::set<Window*>& windows() {
    static std::set<Window*> all;
    return all;
}

Window* window_of(QWidget* top) {
    for (Window* w : windows())
        if (w->top == top) return w;
    return nullptr;
}

void note_modifiers(Qt::KeyboardModifiers m) { g_mods = m; }

gdi::Image& WindowDC::image() { return w_->image; }

void WindowDC::changed(const Rect& r) {
    if (w_->client && !r.empty()) w_->client->update(to_q(r));
}

// ------------------------------------------------------------ client area --

class ClientArea : public QWidget {
public:
    ClientArea(Window* w, QWidget* parent) : QWidget(parent), w_(w) {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        setCursor(Qt::IBeamCursor);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const gdi::Image& img = w_->image;
        QRect r = e->rect().intersected(QRect(0, 0, img.width, img.height));
        if (!r.isEmpty()) {
            // The backing pixels carry no alpha; Qt wants it set.
            QImage part(r.width(), r.height(), QImage::Format_RGB32);
            for (int y = 0; y < r.height(); ++y) {
                const std::uint32_t* src = img.pixels.data() + static_cast<std::size_t>(r.top() + y) * img.width + r.left();
                auto* dst = reinterpret_cast<std::uint32_t*>(part.scanLine(y));
                for (int x = 0; x < r.width(); ++x) dst[x] = src[x] | 0xFF000000u;
            }
            p.drawImage(r.topLeft(), part);
        }
        QRegion outside = QRegion(e->rect()).subtracted(QRegion(0, 0, img.width, img.height));
        for (const QRect& o : outside) p.fillRect(o, Qt::white);
        if (g_caret.owner == w_ && g_caret.hide_count == 0 && g_caret.phase) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(to_q(caret_rect()), Qt::white);
        }
    }

    bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

    void focusInEvent(QFocusEvent*) override {
        if (!w_->handler) return;
        MessageScope scope(tick_ms());
        w_->handler->on_focus(w_, true);
    }
    void focusOutEvent(QFocusEvent*) override {
        if (!w_->handler) return;
        MessageScope scope(tick_ms());
        w_->handler->on_focus(w_, false);
    }

    void resizeEvent(QResizeEvent*) override {
        if (width() != w_->image.width || height() != w_->image.height) resize_backing(w_, width(), height());
    }

    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::MiddleButton) {
            click_activation();
            mouse(e, MouseEvent::MButtonDown);
            return;
        }
        MouseEvent::Kind kind = e->button() == Qt::RightButton ? MouseEvent::RButtonDown : MouseEvent::LButtonDown;
        if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
        click_activation();
        mouse(e, kind);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            mouse(e, w_->double_clicks ? MouseEvent::LButtonDblClk : MouseEvent::LButtonDown);
        else if (e->button() == Qt::RightButton)
            mouse(e, MouseEvent::RButtonDown);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) mouse(e, MouseEvent::LButtonUp);
        else if (e->button() == Qt::RightButton) mouse(e, MouseEvent::RButtonUp);
    }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(e, MouseEvent::Move); }

private:
    void click_activation() {
        // The click that brings the window forward is told as such first.
        if (w_->activation_pending || !w_->active) {
            w_->activation_pending = false;
            if (w_->activation_timer) w_->activation_timer->stop();
            w_->active = true;
            if (w_->handler) {
                MessageScope scope(tick_ms());
                w_->handler->on_activate(w_, true, true);
            }
        }
    }

    void mouse(QMouseEvent* e, MouseEvent::Kind kind) {
        if (!w_->handler) return;
        note_modifiers(e->modifiers());
        MouseEvent m;
        m.kind = kind;
        m.pos = {static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
        Qt::MouseButtons b = e->buttons();
        if (b & Qt::LeftButton) m.keys |= MK_LBUTTON;
        if (b & Qt::RightButton) m.keys |= MK_RBUTTON;
        if (b & Qt::MiddleButton) m.keys |= MK_MBUTTON;
        if (e->modifiers() & Qt::ShiftModifier) m.keys |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier) m.keys |= MK_CONTROL;
        MessageScope scope(tick_ms());
        w_->handler->on_mouse(w_, m);
    }

    void key(QKeyEvent* e, bool down) {
        note_modifiers(e->modifiers());
        KeyEvent k = key_event_of(e);
        if (k.vk == VK_NUMLOCK && down) g_numlock = !g_numlock;
        if (!w_->handler) return;
        // A held key repeats as key-downs that were down before; the window
        // system's releases between them are no releases.
        if (!down && e->isAutoRepeat()) return;
        // X tells a repeat as a release and a press of the same moment, and Qt
        // sees the pair only when the press has arrived by the time it takes
        // the release. A press of the key just released, at the very time of
        // the release, is a repeat whatever Qt made of it.
        if (!down) {
            g_last_release = {e->nativeScanCode(), e->timestamp()};
        } else {
            if (g_last_release.time != 0 && g_last_release.code == e->nativeScanCode() &&
                g_last_release.time == e->timestamp())
                k.previous_down = true;
            g_last_release = {};
        }
        MessageScope scope(tick_ms());
        if (!down) {
            w_->handler->on_key_up(w_, k);
            return;
        }
        if (key_watch_take(w_, k)) return;
        // Accelerators are looked at before the window sees the key; a command
        // whose menu item is grayed (after the menu's set-up) is swallowed.
        bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
        for (const Accelerator& a : w_->accelerators) {
            if (a.vk == k.vk && a.shift == shift && a.ctrl == ctrl && a.alt == k.alt) {
                w_->handler->on_init_menu(w_);
                if (!is_window(w_)) return;
                auto it = w_->actions.find(a.command);
                if (it == w_->actions.end() || it->second->isEnabled()) w_->handler->on_command(w_, a.command);
                return;
            }
        }
        if (k.alt || k.vk == VK_F10)
            w_->handler->on_sys_key_down(w_, k);
        else
            w_->handler->on_key_down(w_, k);
    }

    Window* w_;
};

// ------------------------------------------------------------ frame --

class FrameWidget : public QWidget {
public:
    explicit FrameWidget(Window* w) : w_(w) { setAttribute(Qt::WA_DeleteOnClose, false); }

    bool event(QEvent* e) override {
        switch (static_cast<int>(e->type())) {
        case EvCommand: case EvScroll: case EvUser: case EvClose: case EvPaint: case EvChar: case EvCall:
            posted(static_cast<PostedEvent*>(e));
            return true;
        case QEvent::WindowActivate:
            activated(true);
            break;
        case QEvent::WindowDeactivate:
            activated(false);
            break;
        case QEvent::LayoutRequest:
            layout_frame(w_);
            break;
        default:
            break;
        }
        return QWidget::event(e);
    }

protected:
    void resizeEvent(QResizeEvent*) override { layout_frame(w_); }

    void closeEvent(QCloseEvent* e) override {
        // The window decides (WM_CLOSE); it destroys itself when it agrees.
        e->ignore();
        if (w_->handler) {
            MessageScope scope(tick_ms());
            w_->handler->on_close(w_);
        }
    }

    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange) {
            SizeKind k = isMinimized() ? SizeKind::Minimized : isMaximized() ? SizeKind::Maximized : SizeKind::Restored;
            if (k != w_->size_kind) {
                w_->size_kind = k;
                if (k == SizeKind::Minimized) {
                    if (w_->handler) {
                        MessageScope scope(tick_ms());
                        w_->handler->on_size(w_, k, 0, 0);
                    }
                } else {
                    w_->last_client_w = -1;  // report the size again with the new kind
                    layout_frame(w_);
                }
            }
        }
        QWidget::changeEvent(e);
    }

private:
    void activated(bool on) {
        if (!on) {
            w_->activation_pending = false;
            if (!w_->active) return;
            w_->active = false;
            if (w_->handler) {
                MessageScope scope(tick_ms());
                w_->handler->on_activate(w_, false, false);
            }
            return;
        }
        if (w_->active) return;
        // Wait a moment for the click that may have caused it.
        w_->activation_pending = true;
        if (!w_->activation_timer) {
            w_->activation_timer = new QTimer(this);
            w_->activation_timer->setSingleShot(true);
            QObject::connect(w_->activation_timer, &QTimer::timeout, this, [this] {
                if (!w_->activation_pending) return;
                w_->activation_pending = false;
                w_->active = true;
                if (w_->handler) {
                    MessageScope scope(tick_ms());
                    w_->handler->on_activate(w_, true, false);
                }
            });
        }
        w_->activation_timer->start(QGuiApplication::mouseButtons() != Qt::NoButton ? 0 : 30);
    }

    void posted(PostedEvent* e) {
        WindowHandler* h = w_->handler;
        if (!h || w_->destroyed) return;
        MessageScope scope(e->tick);
        switch (static_cast<int>(e->type())) {
        case EvCommand: h->on_command(w_, e->a); break;
        case EvScroll: h->on_scroll(w_, e->c ? Bar::Horizontal : Bar::Vertical, e->a, static_cast<int>(e->b)); break;
        case EvUser: h->on_user(w_, e->a, e->b); break;
        case EvClose: h->on_close(w_); break;
        case EvPaint:
            w_->paint_posted = false;
            deliver_paint(w_);
            break;
        case EvChar:
            if (e->key.alt)
                h->on_sys_char(w_, e->a, e->key);
            else
                h->on_char(w_, e->a, e->key);
            break;
        case EvCall:
            if (e->call) e->call();
            break;
        }
    }

    Window* w_;
};

void layout_frame(Window* w) {
    if (!w->frame) return;
    QWidget* f = w->frame;
    int W = f->width(), H = f->height();
    int menu_h = w->menubar ? CY_MENU : 0;
    bool v = w->vbar && w->vscroll.min != w->vscroll.max;
    bool h = w->hbar && w->hscroll.min != w->hscroll.max;
    int cw = std::max(0, W - (v ? CX_VSCROLL : 0));
    int ch = std::max(0, H - menu_h - (h ? CY_HSCROLL : 0));
    if (w->menubar) w->menubar->setGeometry(0, 0, W, menu_h);
    if (w->vbar) {
        w->vbar->setVisible(v);
        if (v) w->vbar->setGeometry(cw, menu_h, CX_VSCROLL, ch);
    }
    if (w->hbar) {
        w->hbar->setVisible(h);
        if (h) w->hbar->setGeometry(0, menu_h + ch, cw, CY_HSCROLL);
    }
    w->client->setGeometry(0, menu_h, cw, ch);
    if (cw != w->image.width || ch != w->image.height) resize_backing(w, cw, ch);
    if (w->size_kind != SizeKind::Minimized && (cw != w->last_client_w || ch != w->last_client_h)) {
        w->last_client_w = cw;
        w->last_client_h = ch;
        if (w->handler) {
            MessageScope scope(tick_ms());
            w->handler->on_size(w, w->size_kind, cw, ch);
        }
    }
}

void resize_backing(Window* w, int cw, int ch) {
    gdi::Image& old = w->image;
    if (cw == old.width && ch == old.height) return;
    gdi::Image img;
    img.width = cw;
    img.height = ch;
    img.pixels.assign(static_cast<std::size_t>(cw) * ch, 0xFFFFFF);
    int cpw = std::min(cw, old.width), cph = std::min(ch, old.height);
    for (int y = 0; y < cph; ++y)
        std::memcpy(&img.pixels[static_cast<std::size_t>(y) * cw], &old.pixels[static_cast<std::size_t>(y) * old.width],
                    static_cast<std::size_t>(cpw) * 4);
    int ow = old.width, oh = old.height;
    w->image = std::move(img);
    // What the new size uncovers must be painted.
    if (cw > ow) {
        Rect r{ow, 0, cw, ch};
        invalidate(w, &r, true);
    }
    if (ch > oh) {
        Rect r{0, oh, cw, ch};
        invalidate(w, &r, true);
    }
    w->invalid = w->invalid.intersected({0, 0, cw, ch});
}

void deliver_paint(Window* w) {
    if (!w->handler || w->invalid.empty() || w->destroyed) return;
    PaintInfo pi;
    pi.update = w->invalid;
    pi.erase = w->erase;
    w->invalid = {};
    w->erase = false;
    MessageScope scope(tick_ms());
    w->handler->on_paint(w, pi);
}

Window* make_dialog_window(QWidget* dialog) {
    auto* w = new Window;
    w->top = dialog;
    windows().insert(w);
    return w;
}

void release_dialog_window(Window* w) {
    for (auto& [id, t] : w->timers) {
        t->stop();
        t->deleteLater();
    }
    w->timers.clear();
    windows().erase(w);
    delete w;
}

}  // namespace detail

using namespace detail;

void WindowHandler::on_close(Window* w) { destroy_window(w); }

// ------------------------------------------------------------ windows --

namespace {

void build_menu(Window* w, QWidget* parent_menu, const std::vector<MenuItem>& items, bool top) {
    for (const MenuItem& it : items) {
        QString text = from_bytes(it.text);
        if (!it.items.empty()) {
            QMenu* sub = top ? static_cast<QMenuBar*>(parent_menu)->addMenu(text) : static_cast<QMenu*>(parent_menu)->addMenu(text);
            if (top)
                QObject::connect(sub, &QMenu::aboutToShow, sub, [w] {
                    if (is_window(w) && w->handler) {
                        MessageScope scope(tick_ms());
                        w->handler->on_init_menu(w);
                    }
                });
            build_menu(w, sub, it.items, false);
            continue;
        }
        if (it.text.empty()) {
            if (!top) static_cast<QMenu*>(parent_menu)->addSeparator();
            continue;
        }
        QAction* a = top ? static_cast<QMenuBar*>(parent_menu)->addAction(text) : static_cast<QMenu*>(parent_menu)->addAction(text);
        a->setEnabled(!it.grayed);
        if (it.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        int id = it.id;
        // The command arrives after the menu has closed, as a posted message.
        QObject::connect(a, &QAction::triggered, a, [w, id, a](bool) {
            if (a->isCheckable()) a->setChecked(!a->isChecked());  // the program sets the mark itself
            if (is_window(w)) post_command(w, id);
        });
        if (id) w->actions[id] = a;
    }
}

QScrollBar* make_bar(Window* w, Qt::Orientation o) {
    auto* sb = new QScrollBar(o, w->frame);
    sb->setFocusPolicy(Qt::NoFocus);
    sb->setRange(0, 100);
    sb->setPageStep(1);
    sb->setSingleStep(1);
    Bar bar = o == Qt::Vertical ? Bar::Vertical : Bar::Horizontal;
    // The bar reports what the user did; the position moves only when the
    // program sets it (except that the thumb follows the mouse while dragged).
    QObject::connect(sb, &QScrollBar::actionTriggered, sb, [w, sb, bar](int action) {
        if (g_scroll_quiet) return;
        Window::ScrollState& st = bar == Bar::Vertical ? w->vscroll : w->hscroll;
        int code = -1, pos = st.pos;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            pos = sb->sliderPosition();
            break;
        default: return;
        }
        if (code != SB_THUMBTRACK) {
            ScrollQuiet q;
            sb->setSliderPosition(st.pos);
        }
        if (!w->handler) return;
        MessageScope scope(tick_ms());
        w->handler->on_scroll(w, bar, code, pos);
        if (code != SB_THUMBTRACK && is_window(w)) w->handler->on_scroll(w, bar, SB_ENDSCROLL, st.pos);
    });
    QObject::connect(sb, &QScrollBar::sliderPressed, sb, [w, bar] {
        (bar == Bar::Vertical ? w->vscroll : w->hscroll).tracking = true;
    });
    QObject::connect(sb, &QScrollBar::sliderReleased, sb, [w, sb, bar] {
        Window::ScrollState& st = bar == Bar::Vertical ? w->vscroll : w->hscroll;
        st.tracking = false;
        int pos = sb->sliderPosition();
        {
            ScrollQuiet q;
            sb->setSliderPosition(st.pos);
        }
        if (!w->handler) return;
        MessageScope scope(tick_ms());
        w->handler->on_scroll(w, bar, SB_THUMBPOSITION, pos);
        if (is_window(w)) w->handler->on_scroll(w, bar, SB_ENDSCROLL, st.pos);
    });
    return sb;
}

QImage to_qimage(const gdi::Image& img) {
    QImage q(img.width, img.height, QImage::Format_RGB32);
    for (int y = 0; y < img.height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(q.scanLine(y));
        for (int x = 0; x < img.width; ++x) dst[x] = img.at(x, y) | 0xFF000000u;
    }
    return q;
}

}  // namespace

Window* create_window(WindowHandler* handler, const WindowOptions& opt) {
    auto* w = new Window;
    w->handler = handler;
    w->accelerators = opt.accelerators;
    w->double_clicks = opt.double_clicks;
    auto* f = new FrameWidget(w);
    w->frame = f;
    w->top = f;
    f->setObjectName(QString::fromStdString(opt.class_name));
    f->setWindowTitle(from_bytes(opt.caption));
    if (opt.icon.width > 0) f->setWindowIcon(QIcon(QPixmap::fromImage(to_qimage(opt.icon))));
    if (!opt.menu.empty()) {
        w->menubar = new QMenuBar(f);
        w->menubar->setNativeMenuBar(false);
        build_menu(w, w->menubar, opt.menu, true);
    }
    w->client = new ClientArea(w, f);
    if (opt.scroll_bars) {
        w->vbar = make_bar(w, Qt::Vertical);
        w->hbar = make_bar(w, Qt::Horizontal);
    }
    windows().insert(w);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, f, [w] {
        if (is_window(w) && w->handler) {
            MessageScope scope(tick_ms());
            w->handler->on_clipboard_changed(w);
        }
    });
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session ending is WM_QUERYENDSESSION: the window may refuse.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, f, [w](QSessionManager& m) {
        if (!is_window(w) || !w->handler) return;
        MessageScope scope(tick_ms());
        if (!w->handler->on_query_end_session(w)) m.cancel();
    });
#endif
    {
        MessageScope scope(tick_ms());
        if (handler) handler->on_create(w);
    }
    if (!is_window(w)) return nullptr;
    int width = opt.width > 0 ? opt.width : 640, height = opt.height > 0 ? opt.height : 480;
    set_window_pos(w, opt.x, opt.y, width, height);
    return w;
}

void destroy_window(Window* w) {
    if (!is_window(w) || w->destroyed) return;
    w->destroyed = true;
    if (g_caret.owner == w) destroy_caret();
    if (g_capture == w) release_mouse();
    for (auto& [id, t] : w->timers) {
        t->stop();
        t->deleteLater();
    }
    w->timers.clear();
    if (w->handler) {
        MessageScope scope(tick_ms());
        w->handler->on_destroy(w);
    }
    windows().erase(w);
    if (w->top) {
        w->top->hide();
        QWidget* top = w->top;
        // The Window record lives as long as its widget, which may still be
        // handling the event that destroyed it.
        QObject::connect(top, &QObject::destroyed, [w] { delete w; });
        top->deleteLater();
    } else {
        delete w;
    }
}

bool is_window(Window* w) { return w && windows().count(w) && !w->destroyed; }
WindowHandler* handler_of(Window* w) { return is_window(w) ? w->handler : nullptr; }

void show_window(Window* w, SizeKind how) {
    if (!is_window(w)) return;
    QWidget* t = w->top;
    switch (how) {
    case SizeKind::Restored:
        if (w->offscreen_maximized) {
            // Back to the size it had before maximising.
            w->offscreen_maximized = false;
            w->size_kind = SizeKind::Restored;
            w->last_client_w = -1;
            t->setGeometry(w->normal_geometry);
        }
        t->showNormal();
        break;
    case SizeKind::Minimized:
        t->showMinimized();
        break;
    case SizeKind::Maximized:
        if (offscreen()) {
            // The virtual display decides how big "maximised" is. Qt's own
            // maximised state would give the window the offscreen screen's
            // size and is dropped when a geometry is set, so the window
            // keeps the state itself.
            DisplayInfo d = display();
            if (!w->offscreen_maximized) w->normal_geometry = t->geometry();
            w->offscreen_maximized = true;
            w->size_kind = SizeKind::Maximized;
            w->last_client_w = -1;
            t->show();
            t->setGeometry(0, CY_CAPTION, d.width, d.height - CY_CAPTION);
        } else {
            t->showMaximized();
        }
        break;
    }
    if (w->frame) {
        SizeKind k = t->isMinimized() ? SizeKind::Minimized : t->isMaximized() ? SizeKind::Maximized : SizeKind::Restored;
        if (w->offscreen_maximized && k == SizeKind::Restored) k = SizeKind::Maximized;
        if (k != w->size_kind) {
            w->size_kind = k;
            w->last_client_w = -1;
            if (k == SizeKind::Minimized) {
                if (w->handler) {
                    MessageScope scope(tick_ms());
                    w->handler->on_size(w, k, 0, 0);
                }
            }
        }
        layout_frame(w);
        if (how != SizeKind::Minimized && !t->isMinimized()) {
            t->activateWindow();
            if (w->client) w->client->setFocus();
        }
    }
}

bool is_iconic(Window* w) { return is_window(w) && (w->size_kind == SizeKind::Minimized || w->top->isMinimized()); }
bool is_zoomed(Window* w) { return is_window(w) && w->size_kind == SizeKind::Maximized; }

bool has_focus(Window* w) {
    if (!is_window(w)) return false;
    if (w->client) return w->client->hasFocus();
    return w->top->isActiveWindow();
}

void set_focus(Window* w) {
    if (!is_window(w)) return;
    w->top->activateWindow();
    if (w->client) w->client->setFocus(Qt::OtherFocusReason);
}

Window* active_window() {
    QWidget* a = QApplication::activeWindow();
    if (!a) return nullptr;
    Window* w = window_of(a);
    return is_window(w) ? w : nullptr;
}

void set_title(Window* w, std::string_view text) {
    if (is_window(w)) w->top->setWindowTitle(from_bytes(text));
}

std::string title(Window* w) { return is_window(w) ? to_bytes(w->top->windowTitle()) : std::string(); }

Rect window_rect(Window* w) {
    if (!is_window(w)) return {};
    QWidget* t = w->top;
    QPoint p = t->pos();
    if (!w->frame) return {p.x(), p.y(), p.x() + t->width(), p.y() + t->height()};
    return {p.x(), p.y(), p.x() + t->width() + 2 * CX_FRAME, p.y() + t->height() + CY_CAPTION + 2 * CY_FRAME};
}

Rect client_rect(Window* w) {
    if (!is_window(w)) return {};
    if (!w->client) return {0, 0, w->top->width(), w->top->height()};
    if (w->size_kind == SizeKind::Minimized) return {};
    return {0, 0, w->image.width, w->image.height};
}

void set_window_pos(Window* w, int x, int y, int width, int height) {
    if (!is_window(w)) return;
    QWidget* t = w->top;
    if (!w->frame) {
        t->setGeometry(x, y, width, height);
        return;
    }
    int iw = std::max(1, width - 2 * CX_FRAME), ih = std::max(1, height - CY_CAPTION - 2 * CY_FRAME);
    t->move(x, y);
    t->resize(iw, ih);
    // Qt may delay the resize of a hidden window; the program must see the
    // new client area at once, as after SetWindowPos.
    if (t->width() != iw || t->height() != ih) t->setGeometry(x, y, iw, ih);
    layout_frame(w);
}

// ------------------------------------------------------------ painting --

gdi::DC* dc(Window* w) { return is_window(w) && w->client ? &w->dc : nullptr; }

void invalidate(Window* w, const Rect* r, bool erase) {
    if (!is_window(w) || !w->client) return;
    Rect all{0, 0, w->image.width, w->image.height};
    Rect area = r ? r->intersected(all) : all;
    if (area.empty()) return;
    w->invalid = w->invalid.united(area);
    if (erase) w->erase = true;
    if (!w->paint_posted) {
        w->paint_posted = true;
        // Painting comes after every other pending message, as WM_PAINT does.
        QCoreApplication::postEvent(w->top, new PostedEvent(EvPaint), Qt::LowEventPriority);
    }
}

void validate(Window* w, const Rect& r) {
    if (!is_window(w)) return;
    // The invalid area is kept as one rectangle: only a cover is taken off.
    if (r.left <= w->invalid.left && r.top <= w->invalid.top && r.right >= w->invalid.right && r.bottom >= w->invalid.bottom) {
        w->invalid = {};
        w->erase = false;
    } else if (r.left <= w->invalid.left && r.right >= w->invalid.right) {
        if (r.top <= w->invalid.top && r.bottom > w->invalid.top) w->invalid.top = r.bottom;
        else if (r.bottom >= w->invalid.bottom && r.top < w->invalid.bottom) w->invalid.bottom = r.top;
    } else if (r.top <= w->invalid.top && r.bottom >= w->invalid.bottom) {
        if (r.left <= w->invalid.left && r.right > w->invalid.left) w->invalid.left = r.right;
        else if (r.right >= w->invalid.right && r.left < w->invalid.right) w->invalid.right = r.left;
    }
    if (w->invalid.empty()) w->invalid = {};
}

void update_window(Window* w) {
    if (!is_window(w)) return;
    deliver_paint(w);
}

void scroll_window(Window* w, int dx, int dy, const Rect* area) {
    if (!is_window(w) || !w->client) return;
    gdi::Image& img = w->image;
    Rect all{0, 0, img.width, img.height};
    Rect a = area ? area->intersected(all) : all;
    if (a.empty() || (dx == 0 && dy == 0)) return;
    // Source pixels that land inside the area.
    Rect dst = Rect{a.left + dx, a.top + dy, a.right + dx, a.bottom + dy}.intersected(a);
    if (!dst.empty()) {
        int rows = dst.height(), cols = dst.width();
        auto row_at = [&](int y) { return img.pixels.data() + static_cast<std::size_t>(y) * img.width; };
        if (dy > 0) {
            for (int i = rows - 1; i >= 0; --i)
                std::memmove(row_at(dst.top + i) + dst.left, row_at(dst.top + i - dy) + dst.left - dx, static_cast<std::size_t>(cols) * 4);
        } else {
            for (int i = 0; i < rows; ++i)
                std::memmove(row_at(dst.top + i) + dst.left, row_at(dst.top + i - dy) + dst.left - dx, static_cast<std::size_t>(cols) * 4);
        }
    }
    // A pending invalid area moves with the pixels (and stays invalid where it was).
    if (!w->invalid.empty()) {
        Rect moved{w->invalid.left + dx, w->invalid.top + dy, w->invalid.right + dx, w->invalid.bottom + dy};
        w->invalid = w->invalid.united(moved.intersected(a));
    }
    // What the move uncovered.
    if (dy > 0) { Rect r{a.left, a.top, a.right, std::min(a.bottom, a.top + dy)}; invalidate(w, &r, true); }
    if (dy < 0) { Rect r{a.left, std::max(a.top, a.bottom + dy), a.right, a.bottom}; invalidate(w, &r, true); }
    if (dx > 0) { Rect r{a.left, a.top, std::min(a.right, a.left + dx), a.bottom}; invalidate(w, &r, true); }
    if (dx < 0) { Rect r{std::max(a.left, a.right + dx), a.top, a.right, a.bottom}; invalidate(w, &r, true); }
    w->dc.changed(a);
}

// ------------------------------------------------------------ caret --

namespace {
void update_caret_area() {
    if (g_caret.owner && is_window(g_caret.owner) && g_caret.owner->client)
        g_caret.owner->client->update(to_q(caret_rect()));
}
}  // namespace

void create_caret(Window* w, int width, int height) {
    if (!is_window(w)) return;
    destroy_caret();
    g_caret.owner = w;
    g_caret.width = width;
    g_caret.height = height;
    g_caret.hide_count = 1;
    g_caret.phase = true;
    if (!g_caret.blink) {
        g_caret.blink = new QTimer(qApp);
        g_caret.blink->setInterval(CARET_BLINK_MS);
        QObject::connect(g_caret.blink, &QTimer::timeout, [] {
            g_caret.phase = !g_caret.phase;
            update_caret_area();
        });
    }
    g_caret.blink->start();
}

void destroy_caret() {
    update_caret_area();
    g_caret.owner = nullptr;
    g_caret.hide_count = 1;
    if (g_caret.blink) g_caret.blink->stop();
}

void set_caret_pos(int x, int y) {
    update_caret_area();
    g_caret.pos = {x, y};
    g_caret.phase = true;
    if (g_caret.blink && g_caret.owner) g_caret.blink->start();
    update_caret_area();
}

Point caret_pos() { return g_caret.pos; }
Point caret_size() { return {g_caret.width, g_caret.height}; }

void show_caret(Window* w) {
    if (w != g_caret.owner || g_caret.hide_count == 0) return;
    if (--g_caret.hide_count == 0) {
        g_caret.phase = true;
        update_caret_area();
    }
}

void hide_caret(Window* w) {
    if (w != g_caret.owner) return;
    if (g_caret.hide_count++ == 0) update_caret_area();
}

bool caret_visible() { return g_caret.owner && g_caret.hide_count == 0; }

// ------------------------------------------------------------ scroll bars --

namespace {
Window::ScrollState* scroll_state(Window* w, Bar bar, QScrollBar** sb) {
    if (!is_window(w)) return nullptr;
    *sb = bar == Bar::Vertical ? w->vbar : w->hbar;
    return bar == Bar::Vertical ? &w->vscroll : &w->hscroll;
}
}  // namespace

void set_scroll_range(Window* w, Bar bar, int min, int max) {
    QScrollBar* sb = nullptr;
    Window::ScrollState* st = scroll_state(w, bar, &sb);
    if (!st) return;
    bool was_shown = st->min != st->max;
    st->min = min;
    st->max = max;
    st->pos = std::clamp(st->pos, std::min(min, max), std::max(min, max));
    if (sb) {
        ScrollQuiet q;
        sb->setRange(min, max);
        sb->setValue(st->pos);
    }
    // A bar whose range is empty disappears and the client area grows.
    if (was_shown != (min != max)) layout_frame(w);
}

void scroll_range(Window* w, Bar bar, int& min, int& max) {
    QScrollBar* sb = nullptr;
    Window::ScrollState* st = scroll_state(w, bar, &sb);
    min = st ? st->min : 0;
    max = st ? st->max : 0;
}

void set_scroll_pos(Window* w, Bar bar, int pos) {
    QScrollBar* sb = nullptr;
    Window::ScrollState* st = scroll_state(w, bar, &sb);
    if (!st) return;
    st->pos = std::clamp(pos, std::min(st->min, st->max), std::max(st->min, st->max));
    if (sb && !st->tracking) {
        ScrollQuiet q;
        sb->setValue(st->pos);
    }
}

int scroll_pos(Window* w, Bar bar) {
    QScrollBar* sb = nullptr;
    Window::ScrollState* st = scroll_state(w, bar, &sb);
    return st ? st->pos : 0;
}

// ------------------------------------------------------------ menu --

void menu_enable(Window* w, int id, bool enabled) {
    if (!is_window(w)) return;
    auto it = w->actions.find(id);
    if (it != w->actions.end()) it->second->setEnabled(enabled);
}

void menu_check(Window* w, int id, bool checked) {
    if (!is_window(w)) return;
    auto it = w->actions.find(id);
    if (it == w->actions.end()) return;
    it->second->setCheckable(true);
    it->second->setChecked(checked);
}

bool menu_enabled(Window* w, int id) {
    if (!is_window(w)) return false;
    auto it = w->actions.find(id);
    return it != w->actions.end() && it->second->isEnabled();
}

bool menu_checked(Window* w, int id) {
    if (!is_window(w)) return false;
    auto it = w->actions.find(id);
    return it != w->actions.end() && it->second->isChecked();
}

void open_menu(Window* w) {
    if (!is_window(w) || !w->handler) return;
    MessageScope scope(tick_ms());
    w->handler->on_init_menu(w);
}

// ------------------------------------------------------------ posting --

namespace {
void post(Window* w, PostedEvent* e) {
    if (!is_window(w)) {
        delete e;
        return;
    }
    QCoreApplication::postEvent(w->top, e);
}
}  // namespace

void post_command(Window* w, int id) { post(w, new PostedEvent(EvCommand, id)); }
void post_scroll(Window* w, Bar bar, int code) {
    int pos = scroll_pos(w, bar);
    post(w, new PostedEvent(EvScroll, code, pos, bar == Bar::Horizontal ? 1 : 0));
}
void post_user(Window* w, int code, std::intptr_t param) { post(w, new PostedEvent(EvUser, code, param)); }
void post_close(Window* w) { post(w, new PostedEvent(EvClose)); }

void translate_message(Window* w, const KeyEvent& k) {
    for (unsigned char ch : k.text) {
        auto* e = new PostedEvent(EvChar, ch);
        e->key = k;
        post(w, e);
    }
}

// ------------------------------------------------------------ timers --

bool set_timer(Window* w, int id, int ms) {
    if (!is_window(w)) return false;
    QTimer*& t = w->timers[id];
    if (!t) {
        t = new QTimer(w->top);
        QObject::connect(t, &QTimer::timeout, t, [w, id] {
            if (!is_window(w) || !w->timers.count(id)) return;
            MessageScope scope(tick_ms());
            if (w->handler)
                w->handler->on_timer(w, id);
            else if (w->on_dialog_timer)
                w->on_dialog_timer(id);
        });
    }
    t->start(std::max(1, ms));
    return true;
}

void kill_timer(Window* w, int id) {
    if (!is_window(w)) return;
    auto it = w->timers.find(id);
    if (it == w->timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    w->timers.erase(it);
}

// ------------------------------------------------------------ display --

int system_metric(SystemMetric m) {
    DisplayInfo d = display();
    switch (m) {
    case SM_CXSCREEN: return d.width;
    case SM_CYSCREEN: return d.height;
    case SM_CXVSCROLL: return CX_VSCROLL;
    case SM_CYHSCROLL: return CY_HSCROLL;
    case SM_CYCAPTION: return CY_CAPTION;
    case SM_CXFRAME: return CX_FRAME;
    case SM_CYFRAME: return CY_FRAME;
    case SM_CYMENU: return CY_MENU;
    case SM_CXFULLSCREEN: return d.width;
    case SM_CYFULLSCREEN: return d.height - CY_CAPTION;
    }
    return 0;
}

std::vector<Rect> screen_rects() {
    const DisplayInfo d = display();
    if (g_virtual_w) return {{0, 0, d.width, d.height}};
    std::vector<Rect> out;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        out.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    if (out.empty()) out.push_back({0, 0, d.width, d.height});
    return out;
}

DisplayInfo display() {
    DisplayInfo d;
    d.colours = 1 << 24;
    if (!g_virtual_w) {
        if (const char* env = std::getenv("NRK_DISPLAY")) {
            int ww = 0, hh = 0;
            if (std::sscanf(env, "%dx%d", &ww, &hh) == 2 && ww > 0 && hh > 0) {
                g_virtual_w = ww;
                g_virtual_h = hh;
            }
        }
    }
    if (g_virtual_w) {
        d.width = g_virtual_w;
        d.height = g_virtual_h;
        return d;
    }
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        d.width = s->geometry().width();
        d.height = s->geometry().height();
        if (s->depth() <= 8) d.colours = 1 << s->depth();
    } else {
        d.width = 640;
        d.height = 480;
    }
    return d;
}

void set_virtual_display(int width, int height) {
    g_virtual_w = width;
    g_virtual_h = height;
}

// ------------------------------------------------------------ clipboard --

bool clipboard_has_text() { return qApp && !QGuiApplication::clipboard()->text().isEmpty(); }

namespace {

// Lines end in CR LF on the clipboard, as the program expects.
std::string with_crlf(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

}  // namespace

std::string clipboard_text() {
    if (!qApp) return {};
    return with_crlf(to_bytes(QGuiApplication::clipboard()->text()));
}

std::string primary_text() {
    if (!qApp || !QGuiApplication::clipboard()->supportsSelection()) return {};
    return with_crlf(to_bytes(QGuiApplication::clipboard()->text(QClipboard::Selection)));
}

void set_primary_text(std::string_view text) {
    if (qApp && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(from_bytes(text), QClipboard::Selection);
}

void set_clipboard_text(std::string_view text) {
    if (qApp) QGuiApplication::clipboard()->setText(from_bytes(text));
}

void empty_clipboard() {
    if (qApp) QGuiApplication::clipboard()->clear();
}

// ------------------------------------------------------------ keyboard --

bool key_down(int vk) {
    switch (vk) {
    case VK_SHIFT: return g_mods & Qt::ShiftModifier;
    case VK_CONTROL: return g_mods & Qt::ControlModifier;
    case VK_MENU: return g_mods & Qt::AltModifier;
    default: return false;
    }
}

#ifdef NRK_HAVE_X11
namespace detail {
int x11_numlock(void* display);
bool x11_set_numlock(void* display, bool on);
}  // namespace detail

namespace {
void* x11_display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qApp) return nullptr;
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->display() : nullptr;
}
}  // namespace
#endif

bool numlock_on() {
#ifdef NRK_HAVE_X11
    if (void* d = x11_display()) {
        int state = detail::x11_numlock(d);
        if (state >= 0) return state == 1;
    }
#endif
    return g_numlock;
}

bool set_numlock(bool on) {
#ifdef NRK_HAVE_X11
    if (void* d = x11_display()) return detail::x11_set_numlock(d, on);
#endif
    // Without a window system's lock the program's own idea of the state is
    // kept; that is enough offscreen.
    if (offscreen()) {
        g_numlock = on;
        return true;
    }
    return false;
}

// ------------------------------------------------------------ mouse --

void set_cursor_shape(Window* w, CursorShape c) {
    if (!is_window(w)) return;
    Qt::CursorShape q = Qt::IBeamCursor;
    switch (c) {
    case CursorShape::IBeam: q = Qt::IBeamCursor; break;
    case CursorShape::Arrow: q = Qt::ArrowCursor; break;
    case CursorShape::Drag: q = Qt::DragCopyCursor; break;
    case CursorShape::NoDrop: q = Qt::ForbiddenCursor; break;
    case CursorShape::Wait: q = Qt::WaitCursor; break;
    }
    QWidget* target = w->client ? w->client : w->top.data();
    target->setCursor(q);
}

void capture_mouse(Window* w) {
    if (!is_window(w)) return;
    release_mouse();
    g_capture = w;
    QWidget* target = w->client ? w->client : w->top.data();
    if (target->isVisible()) target->grabMouse();
}

void release_mouse() {
    if (g_capture && is_window(g_capture)) {
        QWidget* target = g_capture->client ? g_capture->client : g_capture->top.data();
        target->releaseMouse();
    }
    g_capture = nullptr;
}

}  // namespace ui

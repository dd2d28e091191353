/*
 * Builds each station window in a fixed order and owns it through a unique_ptr member. It
 * publishes raw pointers to every window except TForm1 in the station's Windows table, where they
 * can be reached from the station. TFormoprog is the only window built without the station. On
 * destruction, the main window goes first, the table is reset, and the rest follow in reverse
 * member order.
 */
#include "ui/station_windows.h"

#include "ui/Kalvr.h"
#include "ui/Uarhgr.h"
#include "ui/Uclb1.h"
#include "ui/Uclb2.h"
#include "ui/Uformobj.h"
#include "ui/Umnast.h"
#include "ui/Umodem.h"
#include "ui/Uoprog.h"
#include "ui/Uparam.h"
#include "ui/Uporog.h"
#include "ui/Utekgr.h"
#include "ui/uarhiv.h"

namespace kalvor::ui {

namespace {
// Moves the new window into its owning member and returns the raw pointer, which stays valid for
// as long as that member holds it.
template <typename T>
T* keep(std::unique_ptr<T>& slot, std::unique_ptr<T> w) {
    slot = std::move(w);
    return slot.get();
}
}  // namespace

StationWindows::StationWindows(Station& st) : st_(st) {
    Windows& w = st.w;
    // The main window is created first and is not entered in the Windows table; only main() gives
    // access to it.
    keep(form1_, std::make_unique<TForm1>(st));
    w.formobj = keep(formobj_, std::make_unique<TFormobj>(st));
    w.formporog = keep(formporog_, std::make_unique<TFormporog>(st));
    w.formarh = keep(formarh_, std::make_unique<TFormarh>(st));
    w.formarhgr = keep(formarhgr_, std::make_unique<TFormARHGR>(st));
    w.formtgr = keep(formtgr_, std::make_unique<TFormTGR>(st));
    w.formmnast = keep(formmnast_, std::make_unique<TFormmnast>(st));
    w.formparam = keep(formparam_, std::make_unique<TFormparam>(st));
    w.formclb1 = keep(formclb1_, std::make_unique<TFormclb1>(st));
    w.formclb2 = keep(formclb2_, std::make_unique<TFormclb2>(st));
    w.formoprog = keep(formoprog_, std::make_unique<TFormoprog>());
    w.formmodem = keep(formmodem_, std::make_unique<TFormmodem>(st));
}

StationWindows::~StationWindows() {
    // The main window goes first: its panels and engine refer to the others.
    form1_.reset();
    // The table is emptied while the other windows still exist. They are destroyed only after this
    // body, in reverse declaration order.
    st_.w = Windows{};
}

}  // namespace kalvor::ui

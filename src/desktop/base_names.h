#pragma once

#include "platform/app.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/menu.h"
#include "platform/tray.h"
#include "platform/window.h"

// The desktop wing implements the base's interfaces and passes its handle
// around everywhere; these are the base names it reads unqualified.
namespace quillo::desktop {

using platform::App;
using platform::Backend;
using platform::ButtonState;
using platform::Clock;
using platform::CloseVerdict;
using platform::Desktop;
using platform::EnvLookup;
using platform::IconRect;
using platform::Image;
using platform::Json;
using platform::Menu;
using platform::MenuEntry;
using platform::Monitor;
using platform::MouseButton;
using platform::OpResult;
using platform::OrderedJson;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::QueryResult;
using platform::report_failure;
using platform::Sleeper;
using platform::Theme;
using platform::TrayIcon;
using platform::TrayIconEvent;
using platform::TraySpec;
using platform::UrlOpener;
using platform::WeakApp;
using platform::Window;
using platform::WindowEvent;
using platform::WindowEventKind;

}  // namespace quillo::desktop

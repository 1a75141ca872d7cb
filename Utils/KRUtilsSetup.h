#pragma once
// Connects the shared views to the platform and to the shell: the interface
// files of Utils/, the device facts, page names and error texts the engine
// asks for, and the real alert, back button and progress bar behind
// the hooks the base screens and their views leave for them. Idempotent; the
// program calls it at start and the views call the part they need when they
// are first made.

namespace parlix {

class KRUtilsSetup {
 public:
  // Everything below.
  static void install();
  // Registers every interface file of Utils/ that is not registered yet.
  static void registerInterfaces();
  // KRShellHooks: the one-button alert is a KRAlertView, the title bar's
  // back button a KRToolBarBackButton (and only exactly that class counts as
  // one). The other hooks are left as they are.
  static void installShellHooks();
  // The full-size picture panel draws its bar with CustomHorizonProgressView.
  static void installLoadingProgressBar();
  // KRUIUtils: the engine's page names and error texts come from its tables,
  // KRCommonUtils' device facts from ui::Device and ui::Screen (so isUpperSDK
  // follows the device's system version), one-button alerts are
  // KRAlertViews, and new messages ring through KRMediaPlayer.
  static void installUtilities();
};

}  // namespace parlix

#pragma once

// Which renderer draws the window.
//
// Where OpenGL can only be emulated on the processor (Mesa's llvmpipe: an X server without graphics
// hardware, as in many virtual machines and remote sessions, or Xvfb), every shader the window uses
// is compiled at run time and every frame is rasterised by the emulation. At 50,000 entries in a
// 1180x820 window under Xvfb that took about 115 MB more memory than Qt Quick's own software
// renderer, and several times the processor time per sync, for a window of rectangles, text and
// icons that the software renderer draws directly. So there the window is drawn by the software
// renderer; with graphics hardware, by Qt's own choice.
namespace StartGraphics {

// Chooses the software renderer on an X display that cannot render OpenGL with graphics hardware:
// one that offers neither direct rendering (DRI2 or DRI3, through which Mesa reaches a graphics
// device) nor NVIDIA's own OpenGL. Asking the display costs one round trip; making an OpenGL context
// to ask its renderer instead would load the emulation itself (tens of megabytes). Leaves Qt's
// choice where the user made one (QT_QUICK_BACKEND, QSG_RHI_BACKEND) and on other platforms. Call
// once the application object exists, before the first window is made.
void choose();

} // namespace StartGraphics

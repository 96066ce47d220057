// The windowed control base. The window-host binding arrives with the terminal control.
#pragma once

#include "platform/Component.h"

namespace velmora {

class TWinControl : public TComponent {
  public:
    using TComponent::TComponent;
};

}  // namespace velmora

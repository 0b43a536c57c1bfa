#include "lib/basic/vyr4x_basic.h"

namespace vyr4 {

TVyr4xBasic::TVyr4xBasic() = default;
TVyr4xBasic::~TVyr4xBasic() = default;

}  // namespace vyr4

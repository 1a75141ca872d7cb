#pragma once
// A group page whose tab strip opens for a picture liked in the hosted chat
// (the picture flies into the strip).

namespace parlix {

class LikeTabStripHost {
 public:
  virtual ~LikeTabStripHost() = default;
  virtual void expandTab(bool expand, bool animated) = 0;
};

}  // namespace parlix

#pragma once
// The root of the toolkit's classes and its event types.
#include <functional>

class TObject {
public:
    virtual ~TObject() = default;
};

// An object whose published properties a design can store, such as a group of
// settings that a component carries as sub-properties.
class TPersistent : public TObject {};

using TNotifyEvent = std::function<void(TObject* sender)>;

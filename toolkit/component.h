#pragma once
// Owned components: an owner destroys every component it owns, newest first.
#include <string>
#include <vector>

#include "toolkit/object.h"

class TComponent;

enum TOperation { opInsert, opRemove };

// Component states the program looks at.
enum TComponentStateFlag : unsigned { csLoading = 1u, csDesigning = 2u, csDestroying = 4u };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* FindComponent(const std::string& name) const;

    std::string Name;
    unsigned ComponentState = 0;
    bool Designing() const { return (ComponentState & csDesigning) != 0; }

    // Called once the window that holds the component has been built.
    virtual void Loaded() { ComponentState &= ~csLoading; }
    // Called on every component of the same owner when a sibling is inserted or removed.
    virtual void Notification(TComponent* component, TOperation operation) {}

    // Marks the component and everything it owns as loaded (design done).
    void LoadedAll();

private:
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};

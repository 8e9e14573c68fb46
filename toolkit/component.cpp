/*
 * Keeps an ownership tree: a component given an owner is added to its list and deleted with it,
 * newest first, and siblings are told of each insertion and removal.
 */
#include "toolkit/component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    ComponentState |= csDestroying;
    // Destroy owned components, newest first; each removes itself from our list.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        delete c;
    }
    if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : FComponents)
        if (c->Name == name) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
    c->FOwner = this;
    FComponents.push_back(c);
    // The new component is not told about itself.
    for (TComponent* other : FComponents)
        if (other != c) other->Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(FComponents.begin(), FComponents.end(), c);
    // Removing a component the owner does not hold does nothing.
    if (it == FComponents.end()) return;
    FComponents.erase(it);
    c->FOwner = nullptr;
    // Unlike insertion, the owner itself is notified of a removal as well.
    Notification(c, opRemove);
    for (TComponent* other : FComponents) other->Notification(c, opRemove);
}

void TComponent::LoadedAll() {
    // Iterates over a copy, so a Loaded that adds or removes components cannot invalidate the
    // loop; children finish before their owner.
    for (TComponent* c : std::vector<TComponent*>(FComponents)) c->LoadedAll();
    Loaded();
}

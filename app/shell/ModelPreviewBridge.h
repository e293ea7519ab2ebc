#pragma once
/// The model's preview service, backed by the preview hub once the engine exists: the model is made
/// before its compositor can be reached, so the cap it sets first is kept and handed on at attach.

#include "app/model/ModelServices.h"
#include "app/preview/PreviewHub.h"

#include <memory>

namespace divezuz::shell {

class ModelPreviewBridge final : public divezuz::PreviewHub {
public:
    void attach(std::shared_ptr<preview::PreviewHub> hub) {
        hub_ = std::move(hub);
        hub_->setPreviewFPS(cap_);
    }
    void setFrameRateCap(int fps) override {
        cap_ = std::max(fps, 1);
        if (hub_) {
            hub_->setPreviewFPS(cap_);
        }
    }
    void recomputePreviewDemand() override {
        if (hub_) {
            hub_->recomputePreviewDemand();
        }
    }
    /// Some view on screen asks for pictures: the window the mixer's meters share is showing.
    bool hasVisiblePreview() const override {
        if (!hub_) {
            return false;
        }
        preview::PreviewHub::Demand demand = hub_->lastDemand();
        return demand.canvas[0] > 0 || demand.canvas[1] > 0 || !demand.targets.empty();
    }

private:
    std::shared_ptr<preview::PreviewHub> hub_;
    int cap_ = 60;
};

} // namespace divezuz::shell

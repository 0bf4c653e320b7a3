#include "viewmodels/ServerDetailViewModel.h"

#include "viewmodels/IAiUnlockChecker.h"
#include "viewmodels/ILatencyProber.h"

ServerDetailViewModel::ServerDetailViewModel(std::shared_ptr<ILatencyProber> latencyProber, std::shared_ptr<IAiUnlockChecker> aiChecker,
                                             QObject* parent)
    : ObservableObject(parent)
    , m_latencyProber(std::move(latencyProber))
    , m_aiChecker(std::move(aiChecker))
{}

ServerDetailViewModel::~ServerDetailViewModel() = default;

"""Stand-in for the host's backend interfaces: the one exception the native modules raise."""


class BackendFeatureUnavailableError(RuntimeError):
    def __init__(self, backend, feature, message):
        super().__init__(message)
        self.backend = backend
        self.feature = feature
        self.message = message

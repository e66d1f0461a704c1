"""The check of one refusal row: the call raises the error, with the message (for a KeyError, the missing
key) unless the row gives None."""

import pytest


def assert_refused(call, error, message):
    with pytest.raises(error) as refused:
        call()
    if message is not None:
        assert (refused.value.args[0] if error is KeyError else str(refused.value)) == message

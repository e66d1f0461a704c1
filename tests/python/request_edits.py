"""Edits of request dictionaries for tables of refused and accepted requests: one changed key per case."""


def edited(request, **changes):
    """`request` changed by key: a callable takes the key's value and returns the new one, None removes the key,
    anything else replaces the value."""
    for key, change in changes.items():
        if change is None:
            del request[key]
        else:
            request[key] = change(request[key]) if callable(change) else change
    return request


def set_at(index, value):
    """A change that sets one entry of a copy of the array."""
    def change(a):
        a = a.copy()
        a[index] = value
        return a
    return change

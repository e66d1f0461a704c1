"""Test stand-in for the host package; only what the backends import."""

# A host's typed use of the Python binding; checked with mypy --strict (not run).
from typing import List

import zrntelvo
from zrntelvo import StartError, StartResult


def start_result(lib: zrntelvo.Library, config: str) -> StartResult:
    try:
        return lib.start(config)
    except StartError as e:
        code: StartResult = e.code
        reason: str = e.reason
        print(reason)
        return code


def names(lib: zrntelvo.Library) -> List[str]:
    return lib.signal_names_all()

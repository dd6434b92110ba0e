# Read by CTest after the tests are discovered: the tests that time a wait (a lock or reply time-out, a signal
# heard, a wait that must end) against the clock get the label "timed". scripts/test.sh runs them in a pass of
# their own after the others, so that the others' load does not stretch what they measure; `ctest -L timed`
# and `ctest -LE timed` pick them out or leave them out.
# Each as <executable>:<test>.
set(_timed
  test_shell:ConnectionCutDesk.EachWriteAtEachMomentOfALostLineIsWrittenOnceOrSaidNotWritten
  test_shell:ConnectionCutDesk.ALockWaitEndsWithinTheLockTimeOutAsThePersonSeesIt
  test_core:ConnectionGuard.ACutInsideAFetchFailsAsLostAndTheStatementRunsAgainAfterwards
  test_core:ConnectionGuard.AStoppedServerBecomesALostConnectionWithinTheBoundAndALiveOneIsWaitedFor
  test_sales:LockWait.NewCheckGivesUpAfterTheLockTimeOutNamingTheHolderAndWritesNothing
  test_sales:LockWait.TermSignalEndsATillWaitingForAHeldWorkDayWithinASecond
  test_sales:LockWait.TermSignalEndsATillWhoseTapWaitsOnAFrozenServerWithinASecond
  test_shell:RefusalsDesk.TheTimeSheetsCardWaitLastsItsTimeAndSaysWhenNoCardCame
  test_exchange:SockSyncNoDb.DeadlineCancelSizeLimitsAndReplyFiles
  test_exchange:TranspDialUp.ConnectAndDisconnectThroughTheFake
  test_exchange:TranspManager.ATermSignalStopsARun
  test_exchange:DirectSyncTest.CancelEndsARunningDownloadAtOnce
  test_sales:LockWait.AnItemOnAHeldCheckWaitsTheLockTimeOutThenNamesTheHolder
  test_shell:ConnectionLost.TermSignalEndsAnIdleTillWithinASecondWhateverTheServerDoes
  test_shell:StartupFixture.QuittingWhileTheServerIsAwayTakesThePasswordItLastAccepted)

# A name that its executable no longer lists (the test renamed) fails in the suite, rather than leaving a
# timed test among the others unnoticed. An executable that was not built lists nothing and is not asked.
set(_gone)
foreach(_entry IN LISTS _timed)
  string(REPLACE ":" ";" _pair "${_entry}")
  list(GET _pair 0 _exe)
  list(GET _pair 1 _test)
  if(NOT DEFINED ${_exe}_TESTS)
    continue()
  endif()
  list(FIND ${_exe}_TESTS "${_test}" _at) # CTest reads this without the policies that allow IN_LIST
  if(_at GREATER -1)
    set_tests_properties(${_test} PROPERTIES LABELS timed)
  else()
    list(APPEND _gone ${_test})
  endif()
endforeach()
if(_gone)
  add_test(TimedTests.EveryNameIsATest cmake -E echo "not a test: ${_gone}")
  set_tests_properties(TimedTests.EveryNameIsATest PROPERTIES WILL_FAIL ON)
endif()

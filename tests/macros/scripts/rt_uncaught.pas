// An exception nobody catches ends the run at its raise; finally parts still run.
// expect-output: in finally
// expect-runtime-error: (6:5) custom failure 7
begin
  try
    raise Exception.Create('custom failure ' + IntToStr(7));
  finally
    WriteLn('in finally');
  end;
end.

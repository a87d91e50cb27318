// expect-runtime-error: (4:8) '12x' is not a valid integer value (EConvertError)
var i: Integer;
begin
  i := StrToInt('12x');
end.

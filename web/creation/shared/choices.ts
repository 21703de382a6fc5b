// The options of a choice field: each value with the label it shows.
export interface Choice<T> {
  value: T
  label: string
}

export function choices<T>(values: readonly T[], label: (value: T) => string = String): Choice<T>[] {
  return values.map((value) => ({ value, label: label(value) }))
}

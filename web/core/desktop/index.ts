// The desktop shell's command bridge, and saving where there is none.
export * from './bridge'
export * from './browserSave'
